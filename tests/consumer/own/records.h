// The consumer's own records.h, in a folder of its own include path: code
// that includes "records.h" must get this one, not the record library's.
#ifndef CONSUMER_OWN_RECORDS_H
#define CONSUMER_OWN_RECORDS_H

inline int consumerRecordCount() {
    return 2;
}

#endif
