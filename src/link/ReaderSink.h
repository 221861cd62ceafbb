// What the framer hands over on the thread that reads the port: barcodes go
// to the owner's pending frames (delivered later, outside the framer),
// replies to the reply slot at once.
#ifndef OV_READER_SINK_H
#define OV_READER_SINK_H

#include "InboundFramer.h"

class ILinkOwner;

class CReaderSink : public IFrameSink {
public:
    explicit CReaderSink(ILinkOwner* pOwner);

    virtual BOOL OnDataFrame(const BYTE* pFrame, int cbFrame);
    virtual void OnReplyFrame(const BYTE* pFrame, int cbFrame, BYTE byStatus);

private:
    ILinkOwner* m_pOwner;  // whose pending frames and reply slot take the frames
};

#endif // OV_READER_SINK_H
