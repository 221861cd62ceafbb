// What the framer hands over on the thread that reads the port: barcodes go
// to the pending frames (delivered later, outside the framer), replies to
// the reply slot at once.
#ifndef OV_READER_SINK_H
#define OV_READER_SINK_H

#include "InboundFramer.h"

class CPendingFrames;
class CReplySlot;

class CReaderSink : public IFrameSink {
public:
    CReaderSink(CPendingFrames& pending, CReplySlot& reply);

    virtual BOOL OnDataFrame(const BYTE* pFrame, int cbFrame);
    virtual void OnReplyFrame(const BYTE* pFrame, int cbFrame, BYTE byStatus);

private:
    CPendingFrames& m_pending;  // takes the barcodes
    CReplySlot& m_reply;        // is offered the replies
};

#endif // OV_READER_SINK_H
