# Shared build settings: warnings, sanitizers, the version, and helpers that
# keep every library and test declared the same way.

add_compile_options(-Wall -Wextra -Wpedantic)

if(LETTERLOOM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The revision is the number of commits, so every build of a commit carries
# the same version. A tree without history builds as revision 0.
set(LETTERLOOM_REVISION 0)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _ll_rev OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _ll_rev_rc ERROR_QUIET)
  if(_ll_rev_rc EQUAL 0 AND _ll_rev MATCHES "^[0-9]+$")
    set(LETTERLOOM_REVISION ${_ll_rev})
  endif()
endif()

# letterloom_library(name SOURCES...): a static library whose headers are
# included by their path from the top of the tree ("wizard/frmMain.h").
# Each library exports only its own folder: the build tree gets
# include/<name>/<folder> as a link to the library's folder, and that is the
# library's one include path. A file can therefore include a header only of
# its own library or of a library it links, so an include that runs the
# wrong way between layers fails to build.
function(letterloom_library name)
  add_library(${name} STATIC ${ARGN})
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(_root ${PROJECT_BINARY_DIR}/include/${name})
  get_filename_component(_parent ${_root}/${_folder} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  if(NOT IS_SYMLINK ${_root}/${_folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_root}/${_folder} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${_root})
  target_compile_features(${name} PUBLIC cxx_std_20)
endfunction()
