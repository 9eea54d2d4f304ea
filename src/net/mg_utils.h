// The form reader of the API: every route that takes multipart/form-data fields (the option write
// routes, the form actions) hands its form handler to mg_read_form, which checks the request's
// content type, gathers the body and runs the handler once the body is complete, answering the
// handler's exceptions with "501 Internal error.". mg_form_value picks one field out of a body.
//
// mg_read_form and the handlers run on the API server thread (am.h); mg_form_value is a pure
// function, callable from any thread.
#pragma once

#include "net/am.h"

#include <optional>
#include <string>
#include <string_view>

// Content type, complete body and the request, for the handler to read while it runs. The request map
// is the handler's to make (am_request_map), for a record that is written only.
using mg_form_handler_t = am_body_handler_t;

// Accepts a Content-Type beginning with "multipart/form-data;" or a Content-Length of exactly "0";
// otherwise answers 501 "multipart/form-data; only" and drops the handler. The caller must not
// touch the response afterwards.
void mg_read_form(am_response* response, am_request* request, mg_form_handler_t handler);

// The content of the first part whose content-disposition has the parameter name equal to the
// field name; absent when there is none or the body cannot be read as multipart data.
std::optional<std::string> mg_form_value(std::string_view content_type, std::string_view body,
                                         std::string_view name);
