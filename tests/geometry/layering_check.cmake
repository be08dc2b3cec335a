# Geometry is pure math: no file of it may include the drawing database or
# anything above it.
file(GLOB files ${SOURCE_DIR}/platform/geometry/*)
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^#include \"(drawing|dxf|commands|render|sds|text|ui|framework)/")
  if(lines)
    message(FATAL_ERROR "${f} includes a layer above geometry: ${lines}")
  endif()
endforeach()
