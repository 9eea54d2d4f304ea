// Files served as they are by the API server: the embedded pages and their script and style
// libraries, from one document root. Only regular files below the root are served: a path with a
// ".." or an empty segment, one that is still encoded ("%"), or one that leads out of the root
// through a symbolic link answers "404 Not Found" like a path without a route.
//
// Runs on the server thread, in a route handler.
#pragma once

#include "net/am.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string_view>

// The file at `relative` (the path below the root, without its leading "/") with the content type
// of its extension and the no-cache and CORS headers of every answer; 404 otherwise.
void am_reply_file(am_response* response, const am_request* request, const boost::filesystem::path& root,
                   std::string_view relative);

// A prefix route of a family with an empty base, under `prefix` (which ends with "/"), serving the files below the root that
// `root` gives at each request.
api_route_t am_file_route(std::string prefix, std::function<boost::filesystem::path()> root);
