"""The symbology setup pairs: for each, the engine settings its calls carry, in order.

Names are the six-letter menu commands; Code 11 carries C11CK2 twice, as
C11CK2First and C11CK2Second. The four ISBT 128 strings are text, every other value a number.
"""

SETUP_FIELDS = {
    "ConcatenationTimeout": ("DLYCCT",),
    "AddendaTimeout": ("DLYADD",),
    "Codabar": ("CBRSSX", "CBRCK2", "CBRCCT", "CBRVOT", "CBRMIN", "CBRMAX"),
    "Code39": ("C39SSX", "C39CK2", "C39ASC", "C39VOT", "C39MIN", "C39MAX"),
    "Interleaved2of5": ("I25FOL", "I25NUL", "I25CK2", "I25VOT", "I25MIN", "I25MAX"),
    "NEC2of5": ("N25CK2", "N25VOT", "N25MIN", "N25MAX"),
    "Code93": ("C93VOT", "C93MIN", "C93MAX"),
    "Straight2of5Industrial": ("R25VOT", "R25MIN", "R25MAX"),
    "Straight2of5IATA": ("A25VOT", "A25MIN", "A25MAX"),
    "Matrix2of5": ("X25CK2", "X25VOT", "X25MIN", "X25MAX"),
    "Code11": ("C11CK2First", "C11CK2Second", "C11VOT", "C11MIN", "C11MAX"),
    "Code128": ("128GSE", "128VOT", "128MIN", "128MAX"),
    "ISBT128": ("ISBPCS", "ISBPCE", "ISBUL1", "ISBUL2", "ISBUR1", "ISBUR2", "ISBUCE", "ISBXM0", "ISBXM1", "ISBXM2"),
    "GS1_128": ("GS1EMU", "GS1VOT", "GS1MIN", "GS1MAX"),
    "Telepen": ("TELOLD", "TELVOT", "TELMIN", "TELMAX"),
    "UPCA": ("UPAENA", "UPANSX", "UPACKX", "UPAAD2", "UPAAD5", "UPAARQ", "UPAADS", "UPAVOT"),
    "Couponcode": ("CPNSTY", "ARQSY4", "ARQSY5"),
    "UPCE0": ("UPEEXP", "UPEEXN", "UPECKX", "UPENSX", "UPEAD2", "UPEAD5", "UPEARQ", "UPEADS", "UPEVOT"),
    "EAN13": ("E13CKX", "E13AD2", "E13AD5", "E13ARQ", "ARQSY2", "ARQ290", "ARQ378", "ARQ414", "ARQ434", "ARQ977", "ARQ978", "ARQ979", "E13ADS", "E13VOT", "E13ISB", "E13I13", "E13IBR", "E13ISS", "E13ISR"),
    "EAN8": ("EA8CKX", "EA8AD2", "EA8AD5", "EA8ARQ", "EA8ADS", "EA8VOT"),
    "MSI": ("MSICHK", "MSIVOT", "MSIMIN", "MSIMAX"),
    "PlesseyCode": ("PLSCHK", "PLSVOT", "PLSMIN", "PLSMAX"),
    "GS1DatabarOmnidirectional": ("RSSVOT",),
    "GS1DatabarLimited": ("RSLVOT",),
    "GS1DatabarExpanded": ("RSEVOT", "RSEMIN", "RSEMAX"),
    "TriopticCode": ("TRIVOT",),
    "GS1Emulation": ("EANEMU",),
    "ChinaPost": ("CPCVOT", "CPCMIN", "CPCMAX"),
}

TEXT_FIELDS = frozenset(("ISBUL1", "ISBUL2", "ISBUR1", "ISBUR2"))
