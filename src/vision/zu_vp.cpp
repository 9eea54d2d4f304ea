#include "vision/zu_vp.h"

CProcQueue::CProcQueue(std::size_t, std::size_t) {}
void CProcQueue::start_threads() {}
void CProcQueue::stop_threads() {}
