# The Debian package (scripts/package, cpack -G DEB): the binary and the data
# set, with a man page made from the built binary's --help, a desktop entry and
# icons cut from a generated picture. Included last: CPack packs every install()
# rule made before it.

option(DEMO_PACKAGE "Make and install the man page, the desktop entry and the icons" OFF)

set(DEMO_SUMMARY "a 1990s VGA demo, ported to Linux")
# Its lines short, as Debian's control file wants them; the man page refills them.
set(DEMO_DESCRIPTION "A native Linux port of a 1990s VGA demo: seven full-screen 320 x 200
scenes in 256 colours that follow the order of a tracker module.

Before the show, a dialogue on the console picks the sound card: 1 to 6
pick one, any other key plays in silence.")

# The tests pack their own tree (tests/e2e_package_test.cpp), so a tree with
# tests always makes what the package adds.
if(DEMO_PACKAGE OR DEMO_TESTS)
  # Debian's own python3, which has PIL (python3-pil), whatever python3 comes first on PATH.
  find_program(DEMO_PACKAGE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  set(extras ${CMAKE_BINARY_DIR}/package-extras)
  set(icon_picture ${DEMO_DATA_DIR}/bounty.pcx)
  set(icon_sizes 64 128 256)
  set(icons)
  # A file, since a command line cannot carry the description's paragraphs.
  file(CONFIGURE OUTPUT ${extras}/description.txt CONTENT "${DEMO_DESCRIPTION}")
  foreach(size ${icon_sizes})
    list(APPEND icons ${extras}/icons/${size}x${size}/apps/demo.png)
  endforeach()

  add_custom_command(OUTPUT ${extras}/demo.6.gz
    COMMAND ${DEMO_PACKAGE_PYTHON} ${CMAKE_SOURCE_DIR}/tools/package/make_man.py
            $<TARGET_FILE:demo> 6 ${DEMO_SUMMARY} ${extras}/description.txt ${extras}/demo.6.gz
    DEPENDS demo ${CMAKE_SOURCE_DIR}/tools/package/make_man.py ${extras}/description.txt
    COMMENT "Making the man page from demo --help"
    VERBATIM)
  add_custom_command(OUTPUT ${icons}
    COMMAND ${DEMO_PACKAGE_PYTHON} ${CMAKE_SOURCE_DIR}/tools/package/make_icons.py
            ${icon_picture} ${extras}/icons ${icon_sizes}
    DEPENDS ${icon_picture} ${CMAKE_SOURCE_DIR}/tools/package/make_icons.py
    COMMENT "Cutting the icons from bounty.pcx"
    VERBATIM)
  add_custom_target(package_extras ALL DEPENDS ${extras}/demo.6.gz ${icons})
  # The picture is made in tools/pictures: a file dependency across directories needs its target too.
  add_dependencies(package_extras pictures)
  if(TARGET e2e_package_test)
    add_dependencies(e2e_package_test package_extras pictures music_data)
  endif()

  # Debian's policy asks every package for its copyright file and a changelog,
  # the latter compressed as dh_compress does: no name or time in the header.
  add_custom_command(OUTPUT ${extras}/changelog.gz
    COMMAND ${DEMO_PACKAGE_PYTHON} -c
            "import gzip, sys; f = gzip.GzipFile(sys.argv[2], 'wb', 9, mtime=0); f.write(open(sys.argv[1], 'rb').read()); f.close()"
            ${CMAKE_SOURCE_DIR}/tools/package/changelog ${extras}/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/package/changelog
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(package_changelog ALL DEPENDS ${extras}/changelog.gz)
  add_dependencies(package_extras package_changelog)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/package/copyright ${extras}/changelog.gz DESTINATION share/doc/demo)
  install(FILES ${extras}/demo.6.gz DESTINATION share/man/man6)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/package/demo.desktop DESTINATION share/applications)
  foreach(size ${icon_sizes})
    install(FILES ${extras}/icons/${size}x${size}/apps/demo.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# cpack packs what is built, as cmake --install does: scripts/package builds
# first, and the package test packs the tree it runs from, which must not be
# rebuilt under the tests running beside it. (make install no longer builds.)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME demo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${DEMO_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION ${DEMO_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "The demo port's maintainers <demo-port@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
# A show to watch and hear, as its desktop entry's AudioVideo says; Debian's
# games section is for games, which it asks to install in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Depends: the libraries the binary links, as dpkg-shlibdeps (dpkg-dev) names their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# and FFmpeg's, which it loads for a video instead of linking them: their
# packages as dpkg-shlibdeps names them for a probe that links every function
# it loads (tools/package/ffmpeg_probe.cpp), found where a tree may pack.
find_program(DEMO_SHLIBDEPS dpkg-shlibdeps)
if((DEMO_PACKAGE OR DEMO_TESTS) AND DEMO_SHLIBDEPS)
  set(probe ${CMAKE_BINARY_DIR}/ffmpeg-probe)
  try_compile(probe_built ${probe}/build SOURCES ${CMAKE_SOURCE_DIR}/tools/package/ffmpeg_probe.cpp
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${CMAKE_SOURCE_DIR};${FFMPEG_INCLUDE_DIRS}"
    LINK_LIBRARIES ${FFMPEG_LINK_LIBRARIES}
    CXX_STANDARD 20
    OUTPUT_VARIABLE probe_log
    COPY_FILE ${probe}/ffmpeg_probe)
  if(NOT probe_built)
    message(FATAL_ERROR "The FFmpeg probe does not build:\n${probe_log}")
  endif()
  # dpkg-shlibdeps reads the source package's debian/control: an empty one will do.
  file(WRITE ${probe}/debian/control "")
  execute_process(COMMAND ${DEMO_SHLIBDEPS} -O -e${probe}/ffmpeg_probe WORKING_DIRECTORY ${probe}
    OUTPUT_VARIABLE probe_depends ERROR_VARIABLE probe_errors RESULT_VARIABLE probe_result)
  # "shlibs:Depends=libavcodec59 (>= 7:5.1), libavformat59 (>= 7:5.0), ..., libc6 (>= 2.2.5)"
  string(REGEX MATCHALL "libav[a-z]+[0-9]+( \\([^)]*\\))?" ffmpeg_depends "${probe_depends}")
  list(LENGTH ffmpeg_depends ffmpeg_depends_count)
  if(NOT probe_result EQUAL 0 OR NOT ffmpeg_depends_count EQUAL 3)
    message(FATAL_ERROR "dpkg-shlibdeps found no FFmpeg packages for the probe:\n${probe_depends}${probe_errors}")
  endif()
  list(JOIN ffmpeg_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
# demo_<version>_<arch>.deb, the architecture from dpkg.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
