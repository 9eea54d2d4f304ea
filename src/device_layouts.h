// The socket layouts of the programmer sites: a layout name (the option machine_io_model) to the
// names of its sockets, in order. A fixed table; read from any thread.
#pragma once

#include <string>
#include <vector>

// The socket names of the layout; empty for a name the table does not hold.
const std::vector<std::string>& device_layout(const std::string& layout);
