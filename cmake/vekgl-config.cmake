# find_package(vekgl) gives vek::gl: the headers and the runtime, libvekgl.so, which loads the driver from its folder.
get_filename_component(_vekgl_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET vek::gl)
  add_library(vek::gl SHARED IMPORTED)
  set_target_properties(vek::gl PROPERTIES IMPORTED_LOCATION "${_vekgl_prefix}/lib/libvekgl.so"
                                           INTERFACE_INCLUDE_DIRECTORIES "${_vekgl_prefix}/include")
endif()
unset(_vekgl_prefix)
set(vekgl_FOUND TRUE)
