# The public headers as hosts see them: a tree under
# ${PROJECT_BINARY_DIR}/include/pressor/ that is installed as it is. In the
# source the headers include each other as "archive/format.h" (src/ is on the
# library's include path); in this tree those lines read
# <pressor/archive/format.h>, so a host needs only include/ on its path and
# our folder names cannot clash with its own headers. The examples build
# against this tree, so they see exactly what a host sees.
#
# Only what a host needs: the component, its events and exceptions, the
# format, streams, payloads, walking and writing archives, the name rules,
# the expansion's steps (the list filter, folders), and where the
# component's DOS paths land (target_files.h); the DOS file services stay
# private. The coding frame
# and the methods stay private: hosts code through TPressor::CodeStream,
# which sets a run up correctly. Only the frame's types and errors are
# in the tree, because types.h and exceptions.h offer them.

# The version header, from the project's version.
configure_file(${PROJECT_SOURCE_DIR}/src/archive/version.h.in
               ${PROJECT_BINARY_DIR}/generated/archive/version.h @ONLY)

# Each entry: the header's path in the source (src/ or the generated
# folder), then its path under include/pressor/.
set(PRESSOR_PUBLIC_HEADER_MAP
  archive/archive_scan.h archive/archive_scan.h
  archive/archive_walk.h archive/archive_walk.h
  archive/archive_writer.h archive/archive_writer.h
  archive/buffer_coding.h archive/buffer_coding.h
  archive/exceptions.h archive/exceptions.h
  archive/expansion_steps.h archive/expansion_steps.h
  archive/format.h archive/format.h
  archive/payload.h archive/payload.h
  archive/pressor.h archive/pressor.h
  archive/reader.h archive/reader.h
  archive/safe_path.h archive/safe_path.h
  archive/target_files.h archive/target_files.h
  archive/entry_target.h archive/entry_target.h
  archive/types.h archive/types.h
  frame/coding_errors.h frame/coding_errors.h
  frame/coding_types.h frame/coding_types.h
  platform/dos_time_zone.h platform/dos_time_zone.h
  platform/exception.h platform/exception.h
  platform/stream.h platform/stream.h
  archive/public_api.h pressor.h
  archive/version.h version.h)

set(PRESSOR_PUBLIC_INCLUDE ${PROJECT_BINARY_DIR}/include)
set(PRESSOR_PUBLIC_HEADER_FILES "")
set(map ${PRESSOR_PUBLIC_HEADER_MAP})
while(map)
  list(POP_FRONT map source installed)
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/${source})
    set(path ${PROJECT_SOURCE_DIR}/src/${source})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  else()
    set(path ${PROJECT_BINARY_DIR}/generated/${source})
  endif()
  file(READ ${path} text)
  string(REGEX REPLACE "#include \"([a-z_]+/[a-z_0-9]+\\.h)\"" "#include <pressor/\\1>"
         text "${text}")
  string(REPLACE "<pressor/archive/public_api.h>" "<pressor/pressor.h>" text "${text}")
  string(REPLACE "<pressor/archive/version.h>" "<pressor/version.h>" text "${text}")
  # Written only when changed, so that a new configure rebuilds nothing.
  file(GENERATE OUTPUT ${PRESSOR_PUBLIC_INCLUDE}/pressor/${installed} CONTENT "${text}")
  list(APPEND PRESSOR_PUBLIC_HEADER_FILES ${installed})
endwhile()
