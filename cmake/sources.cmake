# The converter's sources apart from main.cpp, relative to the project root:
# the program's build and the fuzz build both take them from here.
# The system layer has one source per operating system; the rest is shared.
if(WIN32)
  set(ORVELAN_SYSTEM_SOURCE platform/system_windows.cpp)
else()
  set(ORVELAN_SYSTEM_SOURCE platform/system_posix.cpp)
endif()

set(ORVELAN_CORE_SOURCES
  run_status.cpp
  io/console.cpp
  io/in_file.cpp
  io/messages.cpp
  io/out_file.cpp
  io/out_targets.cpp
  io/refusals.cpp
  ${ORVELAN_SYSTEM_SOURCE}
  control/converter.cpp
  control/banner.cpp
  control/prompts.cpp
  control/checks.cpp
  control/single_file.cpp
  control/stitch.cpp
  dem/tokens.cpp
  dem/header.cpp
  dem/profiles.cpp
  grid/store.cpp
  grid/transforms.cpp
  grid/repair.cpp
  tga/writer.cpp
)
