# The hardening Debian asks of the programs it ships, in every build of
# ours: stack protector, stack clash probes, control-flow protection where
# the compiler has it, fortified C library calls where the optimiser runs
# (they need it), full RELRO with immediate binding, and position-
# independent executables. These are directory options of this project:
# the installed libraries pass none of them on to their users.
option(QUINVEL_HARDENING "Build with the stack protector, fortified calls, full RELRO and PIE" ON)
if(NOT QUINVEL_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong)
check_cxx_compiler_flag(-fstack-clash-protection QUINVEL_HAS_STACK_CLASH_PROTECTION)
if(QUINVEL_HAS_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()
check_cxx_compiler_flag(-fcf-protection QUINVEL_HAS_CF_PROTECTION)
if(QUINVEL_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()

# A level already given, in the flags (dpkg-buildflags puts one in
# CPPFLAGS) or by the compiler itself (as Ubuntu's does), is left as it
# is: a second definition would only warn.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles("#ifdef _FORTIFY_SOURCE
#error _FORTIFY_SOURCE given
#endif
int main() { return 0; }" QUINVEL_FORTIFY_LEVEL_NOT_GIVEN)
unset(CMAKE_REQUIRED_FLAGS)
if(QUINVEL_FORTIFY_LEVEL_NOT_GIVEN)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

check_linker_flag(CXX "-Wl,-z,relro,-z,now" QUINVEL_HAS_RELRO_NOW)
if(QUINVEL_HAS_RELRO_NOW)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
