"""Symbology numbers: those reported with each barcode, and the extra numbers of the enable calls."""
import enum


class Symbology(enum.IntEnum):
    """The symbology reported with a barcode (OVSYM_... of ovscanner.h)."""

    UNKNOWN = 0
    AUSTRALIAN_POST = 1
    AZTEC = 2
    CANADIAN_POST = 4
    CHINA_POST = 5
    CODABAR = 6
    CODE11 = 8
    CODE128 = 9
    CODE39 = 12
    CODE49 = 13
    CODE93 = 14
    DATAMATRIX = 17
    EAN8 = 19
    EAN13 = 20
    INTERLEAVED_2OF5 = 22
    INFOMAIL = 24
    KOREA_POST = 25
    MAXICODE = 26
    MICROPDF417 = 28
    MSI = 29
    MATRIX_2OF5 = 30
    OCR = 31
    PDF417 = 32
    PLANET = 33
    PLESSEY = 34
    POSTNET = 36
    QRCODE = 37
    TELEPEN = 40
    TLC39 = 41
    UPCA = 43
    UPCE = 44
    UPCE1 = 45
    HANXIN = 56
    GS1_DATABAR_LIMITED = 76
    GS1_DATABAR_EXPANDED = 77
    BRITISH_POST = 112
    CODABLOCK_A = 113
    CODABLOCK_F = 114
    CODE32 = 115
    GS1_DATABAR = 120
    INFOMAIL_2 = 122
    INFOMAIL_3 = 123
    KIX = 124
    NEC_2OF5 = 125
    POSTAL_4I = 126
    STRAIGHT_2OF5_IATA = 127
    STRAIGHT_2OF5_INDUSTRIAL = 128


class EnableNumber(enum.IntEnum):
    """Numbers the enable calls take where they differ from the reported ones (OVSYM_ENABLE_...)."""

    COUPON = 16
    MATRIX_2OF5 = 52
    UPCE = 53
    GS1_128 = 55
    ISBT128 = 65
    GS1_DATABAR = 121
    GS1_DATABAR_EXPANDED = 129
    GS1_DATABAR_LIMITED = 130
