# The install rules and the packages: the converter, its manual page, and the
# README, the licence and the sample DEM that let a user try it at once.
include(GNUInstallDirs)

# ORVELAN_DEBIAN_LAYOUT, which `make package` sets, installs what Debian's
# policy asks of a binary package: the manual page compressed, the licence as
# share/doc/orvelan2/copyright, and a changelog. A plain install keeps the
# files as they are in the source tree.
option(ORVELAN_DEBIAN_LAYOUT "Install the docs as a Debian package holds them" OFF)
# The package's Maintainer field and the changelog's signature; a packager
# puts their own name and address here.
set(ORVELAN_PACKAGE_MAINTAINER "the orvelan2 authors <orvelan2@users.noreply.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

if(WIN32)
  # The zip unpacks to one folder: the program beside its docs, as a Windows
  # user who double-clicks through it expects.
  set(ORVELAN_BIN_DIR .)
  set(ORVELAN_DOC_DIR .)
else()
  set(ORVELAN_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(ORVELAN_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS orvelan2 RUNTIME DESTINATION ${ORVELAN_BIN_DIR})
install(FILES README.md examples/sample.dem DESTINATION ${ORVELAN_DOC_DIR})

if(WIN32)
  # Windows has no man: the page goes in the zip as plain text with CR LF
  # line ends, rendered here by groff with the overstrikes taken out.
  find_program(ORVELAN_GROFF groff)
  find_program(ORVELAN_COL col)
  if(ORVELAN_GROFF AND ORVELAN_COL)
    set(text ${CMAKE_BINARY_DIR}/orvelan2.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND sh -c "\"$0\" -man -Tascii \"$1\" | \"$2\" -bx | sed 's/$/\\r/' >\"$3\""
              ${ORVELAN_GROFF} ${CMAKE_SOURCE_DIR}/doc/orvelan2.1 ${ORVELAN_COL} ${text}
      DEPENDS doc/orvelan2.1 VERBATIM)
    add_custom_target(manual_text ALL DEPENDS ${text})
    install(FILES ${text} DESTINATION ${ORVELAN_DOC_DIR})
  else()
    message(STATUS "The manual as text is left out of the install: groff and col are needed to render it (Debian: groff-base bsdextrautils)")
  endif()
  install(FILES LICENSE DESTINATION ${ORVELAN_DOC_DIR})
elseif(ORVELAN_DEBIAN_LAYOUT)
  # gzip -n: no name or time stamp in the header, so that the same sources
  # give the same package bytes.
  find_program(ORVELAN_GZIP gzip REQUIRED)
  configure_file(cmake/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
  set(compressed "")
  foreach(f ${CMAKE_SOURCE_DIR}/doc/orvelan2.1 ${CMAKE_BINARY_DIR}/changelog)
    get_filename_component(name ${f} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
      COMMAND ${ORVELAN_GZIP} -9nc ${f} > ${CMAKE_BINARY_DIR}/${name}.gz
      DEPENDS ${f})
    list(APPEND compressed ${CMAKE_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(debian_docs ALL DEPENDS ${compressed})
  install(FILES ${CMAKE_BINARY_DIR}/orvelan2.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${ORVELAN_DOC_DIR})
  install(FILES LICENSE DESTINATION ${ORVELAN_DOC_DIR} RENAME copyright)
  # A plain strip keeps the compiler's .comment and .note sections, which a
  # Debian package's programs go without (lintian notes them): the stripped
  # converter loses them too.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvelan2\"
                      RESULT_VARIABLE status)
      if(status)
        message(FATAL_ERROR \"strip --remove-section=.comment .note of orvelan2: \${status}\")
      endif()
    endif()")
else()
  install(FILES doc/orvelan2.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION ${ORVELAN_DOC_DIR})
endif()

# `cpack` in a configured tree: a Debian package on Linux, a zip on Windows.
set(CPACK_PACKAGE_NAME orvelan2)
set(CPACK_PACKAGE_VENDOR "the orvelan2 authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_FILE_NAME orvelan2-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The shared libraries the converter links, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVELAN_PACKAGE_MAINTAINER})
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "An interactive console converter for terrain data: it turns a USGS DEM
ASCII elevation file into an 8-bit colour-mapped TGA image, one gray level
per elevation sample, which image viewers and game engines open as a
picture or a heightmap. It can also stitch two DEMs side by side into one
image, and it is scripted as easily as it is typed at.")
endif()
include(CPack)
