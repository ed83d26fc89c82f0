# Delay-import libraries for mingw-w64. A DLL linked through one is loaded on the first call into it
# (by __delayLoadHelper2 of libdelayimp), so it is not in the program's import table: Windows
# resolves the import table before the program runs and looks for a DLL that is not one of its
# known DLLs in the program's folder first, while a delayed load follows the search the program has
# restricted to the system folder (platform/win32/system_library.h).
#
#   velmora_delay_import(NAME)  makes the imported target NAME_delay from the toolchain's import
#                               library libNAME.a: link it instead of NAME.
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool dlltool REQUIRED)
endif()

function(velmora_delay_import name)
  find_library(velmora_implib_${name} NAMES lib${name}.a REQUIRED NO_CACHE)
  execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${velmora_implib_${name}}
                  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  # Every import symbol __imp_<name> (__imp__<name>@<bytes> on i686) is one entry point.
  string(REGEX MATCHALL "__imp_[^\r\n\t ]+" imports "${symbols}")
  list(REMOVE_DUPLICATES imports)
  set(def "LIBRARY ${name}.dll\nEXPORTS\n")
  set(keep "")
  foreach(symbol IN LISTS imports)
    string(REGEX REPLACE "^__imp_" "" symbol "${symbol}")
    string(APPEND keep "-u ${symbol}\n")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(REGEX REPLACE "^_" "" symbol "${symbol}")
    endif()
    string(APPEND def "${symbol}\n")
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/delay_import)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/${name}.def "${def}")
  file(WRITE ${dir}/${name}.keep "${keep}")
  # -k: the DLL exports the undecorated names of the i686 stdcall functions.
  execute_process(COMMAND ${CMAKE_DLLTOOL} -k --input-def ${dir}/${name}.def
                          --dllname ${name}.dll --output-delaylib ${dir}/lib${name}_delay.a
                  COMMAND_ERROR_IS_FATAL ANY)
  add_library(${name}_delay STATIC IMPORTED GLOBAL)
  set_target_properties(${name}_delay PROPERTIES IMPORTED_LOCATION ${dir}/lib${name}_delay.a
                                                 INTERFACE_LINK_LIBRARIES delayimp)
  # The i686 linker drops an import stub's code when nothing calls the stub by name, and a program
  # whose headers declare the function dllimport only reads its __imp_ slot. For a delayed import
  # that code is what the slot points at until the first call loads the DLL, so dropping it leaves
  # the slot 0 and the first call jumps to address 0. Every stub of the library is kept there.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set_property(TARGET ${name}_delay APPEND PROPERTY INTERFACE_LINK_OPTIONS
                                                     "LINKER:@${dir}/${name}.keep")
  endif()
endfunction()
