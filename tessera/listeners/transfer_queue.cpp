/*
 * Builds the shared queue once, even when both threads ask first.
 */
#include "tessera/listeners/transfer_queue.h"

Transfer_Queue& transfer_queue() {
  static Transfer_Queue queue(transfer_queue_capacity);
  return queue;
}
