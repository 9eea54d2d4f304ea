// What the registry holds, one line per object, so that a test can compare the machine a build made
// with the one it expects: the tower light, the head, each nozzle with its axis, the clamps and
// sites, the media, the cameras.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> inventory();
