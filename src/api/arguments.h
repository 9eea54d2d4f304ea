// The arguments of the actions and the queries: the text of a required one and the programmer site
// an argument names. Their failures are BE_GENERIC records that name the caller's line, so an
// action's refusal names actions.cpp and a query's querys.cpp. Any thread, no lock of their own.
#pragma once

#include "api/json_api.h"

#include <memory>
#include <source_location>
#include <string>

class CZuDevice;

// The text of a required argument; BE_GENERIC "need <field>." when it is absent.
const std::string& need(const api_arg& argument, const char* field,
                        std::source_location where = std::source_location::current());
// The site of the name, exactly, in a copy of the registry, held for the length of the call:
// "need device." without a name, "wrong device." for a name that is no site.
std::shared_ptr<CZuDevice> device_named(const api_arg& name,
                                        std::source_location where = std::source_location::current());
