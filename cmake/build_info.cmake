# Writes build_info.cpp with the build's date, time, revision and git reference. The git reference
# is read again at every build, so a new commit changes the program's identity without a reconfigure.
set(ZUBAL_VERSION "8.1.0.0" CACHE STRING "The four-number revision of the program")
set(ZUBAL_BUILD_INFO_SOURCE ${CMAKE_BINARY_DIR}/generated/build_info.cpp)
add_custom_target(zubal_build_info
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DOUTPUT=${ZUBAL_BUILD_INFO_SOURCE}
    -DVERSION=${ZUBAL_VERSION}
    -P ${CMAKE_SOURCE_DIR}/cmake/write_build_info.cmake
  BYPRODUCTS ${ZUBAL_BUILD_INFO_SOURCE}
  VERBATIM)
