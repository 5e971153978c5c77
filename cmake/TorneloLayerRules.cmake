# The include rules of the layers, in one place. The configure step checks
# every library's files with them (tornelo_check_layers), and each library is
# checked again by the build before it compiles (tornelo_layer_check.cmake),
# so an include added after the last configure fails the next build too.
# Included in configure mode and in script mode: functions only.

# Headers of Qt's GUI modules: by module folder, or by the class names that
# an include without the folder uses most.
set(TORNELO_GUI_HEADERS
    "Qt(Gui|Widgets|PrintSupport|Svg)/|Q(Widget|Application|Color|Painter|Pixmap|Image|Font|Icon|Dialog|MainWindow|Action|Menu)[>\"]")

# The folder of the shell's headers. A feature reaches the shell only through
# the contract below both ("kit/..."), never by including one of these.
set(TORNELO_SHELL_HEADERS "shell/")
# The folder of the features' headers. The shell links every feature, to
# register its module, but reaches what one offers only through the services
# published in the kit, so that a feature is added or left out in its own
# folder alone.
set(TORNELO_FEATURE_HEADERS "features/")

# _tornelo_include_regex(<out> <alternatives>): a source line that includes a
# header whose name starts with one of the alternatives.
function(_tornelo_include_regex out alternatives)
  set(${out} "^[ \t]*#[ \t]*include[ \t]*[<\"](${alternatives})" PARENT_SCOPE)
endfunction()

# _tornelo_first_include(<out> <regex> <allowed regex or ""> <files>...):
# the first line of the files that includes what <regex> matches and the
# allowed regex does not, as "<file>;<line>"; empty when there is none.
function(_tornelo_first_include out regex allowed)
  foreach(_file ${ARGN})
    file(STRINGS "${_file}" _lines REGEX "${regex}")
    # A line holding ";" comes back in pieces: test each piece again.
    foreach(_line IN LISTS _lines)
      if(NOT _line MATCHES "${regex}")
        continue()
      endif()
      if(NOT allowed STREQUAL "" AND _line MATCHES "${allowed}")
        continue()
      endif()
      string(STRIP "${_line}" _line)
      set(${out} "${_file};${_line}" PARENT_SCOPE)
      return()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# _tornelo_broken(<out> <found> <whose> <why>): the message for an include
# that _tornelo_first_include found ("<file>;<line>"), or empty for none.
function(_tornelo_broken out found whose why)
  if(found)
    list(GET found 0 _file)
    list(GET found 1 _line)
    set(${out} "Layer rule broken: ${_file} of ${whose} has ${_line}${why}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# _tornelo_folder_alternatives(<out> <folders>...): the folders (relative to
# the include root, src/) as regex alternatives of the headers directly in
# them: a subfolder that is a library of its own is not theirs.
function(_tornelo_folder_alternatives out)
  set(_alternatives "")
  foreach(_folder ${ARGN})
    string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" _folder "${_folder}")
    list(APPEND _alternatives "${_folder}/[^/<>\"]+[>\"]")
  endforeach()
  string(JOIN "|" _joined ${_alternatives})
  set(${out} "${_joined}" PARENT_SCOPE)
endfunction()

# tornelo_layer_include_problem(<out> LIBRARY <name> FILES <files>...
#     [CORE UI_FOLDERS <folders>...] [FEATURE [ALLOW_SHELL_KIT]] [SHELL]
#     [UNLINKED <library>=<folder>...])
# The first include of the library's files that its layer forbids, as the
# message that names it; empty when there is none.
# - CORE: a core-layer library runs without a display: no GUI header of Qt,
#   and no header of one of our UI libraries, whose folders (relative to the
#   include root, src/) UI_FOLDERS lists.
# - FEATURE: a feature's library includes no shell header; ALLOW_SHELL_KIT
#   lets "shell/kit/" through while the contract still lives under the shell.
# - SHELL: the shell's library includes no feature header.
# - UNLINKED: the project's libraries that this one does not link, directly or
#   through what it links, each with its folder: none of their headers may be
#   included. The links are the layer table (each library's DEPS), and they
#   run one way, so an include that reaches up a floor, or across to a
#   library beside it, names a library outside the links, and a program that
#   links the library alone would not link.
function(tornelo_layer_include_problem out)
  cmake_parse_arguments(ARG "CORE;FEATURE;ALLOW_SHELL_KIT;SHELL" "LIBRARY" "FILES;UI_FOLDERS;UNLINKED" ${ARGN})
  if(ARG_CORE)
    set(_alternatives "${TORNELO_GUI_HEADERS}")
    # Only the headers directly in a UI library's folder are its own.
    _tornelo_folder_alternatives(_ui_alternatives ${ARG_UI_FOLDERS})
    if(_ui_alternatives)
      string(APPEND _alternatives "|${_ui_alternatives}")
    endif()
    _tornelo_include_regex(_regex "${_alternatives}")
    _tornelo_first_include(_found "${_regex}" "" ${ARG_FILES})
    _tornelo_broken(_problem "${_found}" "core library '${ARG_LIBRARY}'" "")
    if(_problem)
      set(${out} "${_problem}" PARENT_SCOPE)
      return()
    endif()
  endif()
  if(ARG_FEATURE)
    _tornelo_include_regex(_regex "${TORNELO_SHELL_HEADERS}")
    set(_allowed "")
    if(ARG_ALLOW_SHELL_KIT)
      _tornelo_include_regex(_allowed "shell/kit/")
    endif()
    _tornelo_first_include(_found "${_regex}" "${_allowed}" ${ARG_FILES})
    _tornelo_broken(_problem "${_found}" "feature library '${ARG_LIBRARY}'"
                    "; a feature reaches the shell only through \"kit/\"")
    if(_problem)
      set(${out} "${_problem}" PARENT_SCOPE)
      return()
    endif()
  endif()
  if(ARG_SHELL)
    _tornelo_include_regex(_regex "${TORNELO_FEATURE_HEADERS}")
    _tornelo_first_include(_found "${_regex}" "" ${ARG_FILES})
    _tornelo_broken(_problem "${_found}" "the shell's library '${ARG_LIBRARY}'"
                    "; the shell reaches a feature only through the services in \"kit/\"")
    if(_problem)
      set(${out} "${_problem}" PARENT_SCOPE)
      return()
    endif()
  endif()
  if(ARG_UNLINKED)
    set(_folders "")
    foreach(_pair ${ARG_UNLINKED})
      string(REGEX REPLACE "^[^=]*=" "" _folder "${_pair}")
      list(APPEND _folders "${_folder}")
    endforeach()
    _tornelo_folder_alternatives(_alternatives ${_folders})
    _tornelo_include_regex(_regex "${_alternatives}")
    _tornelo_first_include(_found "${_regex}" "" ${ARG_FILES})
    if(_found)
      list(GET _found 0 _file)
      list(GET _found 1 _line)
      # Name the library whose header it is.
      set(_owner "")
      foreach(_pair ${ARG_UNLINKED})
        string(REGEX MATCH "^[^=]*" _lib "${_pair}")
        string(REGEX REPLACE "^[^=]*=" "" _folder "${_pair}")
        _tornelo_folder_alternatives(_one "${_folder}")
        _tornelo_include_regex(_one_regex "${_one}")
        if(_line MATCHES "${_one_regex}")
          set(_owner "${_lib}")
          break()
        endif()
      endforeach()
      set(${out} "Layer rule broken: ${_file} of library '${ARG_LIBRARY}' has ${_line}, a header of '${_owner}', which '${ARG_LIBRARY}' does not link; a library includes only what lies below it in its links" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()
