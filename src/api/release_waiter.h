// The answer of the routes that wait until the last job thread has ended ("/automatic/machine/
// release" of the "other" family): the route handler hands the request to one waiter thread of
// its own and returns, and the server serves on, a stop request to the job included. The waiter
// releases the job thread (bnw_release) and then answers every request handed to it meanwhile,
// each with {"ack":true} and its request record at debug, unless its client has gone.
//
// The handler runs on the API server thread; the waiter starts with the first request and is
// joined when the program ends, after the program's stop has released the job thread.
#pragma once

#include "net/am.h"

void answer_at_job_release(am_response* response, am_request* request);
