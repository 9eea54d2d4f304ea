// The point type of the machine: x, y and z in millimetres, machine coordinates. Held by shared
// pointers; a polymorphic base of the slots.
#pragma once

#include <boost/geometry/core/access.hpp>
#include <boost/geometry/core/coordinate_dimension.hpp>
#include <boost/geometry/core/coordinate_system.hpp>
#include <boost/geometry/core/coordinate_type.hpp>
#include <boost/geometry/core/cs.hpp>
#include <boost/geometry/core/tag.hpp>
#include <boost/geometry/core/tags.hpp>
#include <boost/geometry/geometries/register/point.hpp>

struct zu_point_t {
  zu_point_t() = default;
  zu_point_t(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  zu_point_t(const zu_point_t&) = default;
  zu_point_t& operator=(const zu_point_t&) = default;
  virtual ~zu_point_t() = default;

  double x = 0;
  double y = 0;
  double z = 0;
};

BOOST_GEOMETRY_REGISTER_POINT_3D(zu_point_t, double, boost::geometry::cs::cartesian, x, y, z)
