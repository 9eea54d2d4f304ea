// The socket layouts of the programmer sites: a layout name (the option machine_io_model) to the
// names of its sockets, in order, and how they stand on a site. The fixtures take the socket names
// of the layout in use; the settings database writes the default position of every socket of every
// layout from the arrangement. A fixed table; read from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

// How the sockets stand: in rows of `columns` sockets (a row runs towards smaller x, the next row
// lies further in y), in one row towards larger x, or in one column towards larger y.
enum class socket_arrangement { grid, row, column };

struct device_layout {
  std::vector<std::string> sockets;
  socket_arrangement arrangement;
  int columns;  // sockets in a row of a grid; 0 otherwise
};

using device_layout_table = std::map<std::string, device_layout>;

const device_layout_table& device_layouts();
// The layout of the name; null for a name the table does not hold.
const device_layout* device_layout_of(const std::string& layout);
// The socket names of the layout; empty for a name the table does not hold.
const std::vector<std::string>& device_layout_sockets(const std::string& layout);
