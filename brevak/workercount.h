#ifndef BREVAK_WORKERCOUNT_H
#define BREVAK_WORKERCOUNT_H

// The number of deflate workers a call uses: BREVAK_THREADS when it is a
// positive number, otherwise the number of cores; at most 256.
int deflateWorkerCount();

#endif
