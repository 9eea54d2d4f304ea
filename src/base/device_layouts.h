// The socket layouts of the programmer sites: a layout name (the option machine_io_model) to the
// names of its sockets, in order. A fixed table; read from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

using device_layout_table = std::map<std::string, std::vector<std::string>>;

const device_layout_table& device_layouts();
// The socket names of the layout; empty for a name the table does not hold.
const std::vector<std::string>& device_layout_sockets(const std::string& layout);
