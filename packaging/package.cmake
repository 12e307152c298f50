# The Debian package: `cpack -G DEB` in a build folder builds quorvex_0.1.0_amd64.deb from the
# install rules. Run-time libraries come from dpkg-shlibdeps; what the program needs beyond the
# libraries it links is listed here.

# Files of the package beyond the binary, the .desktop entry and the icons.
install(FILES packaging/com.quorvex.desktop.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/screenshots/editor.png DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvex/screenshots)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian wants the changelog and the manual page compressed, reproducibly (no name, no time).
find_program(GZIP gzip REQUIRED)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(
  OUTPUT ${PACKAGING_OUT}/changelog.gz ${PACKAGING_OUT}/quorvex.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGING_OUT}
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${PACKAGING_OUT}/changelog.gz
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/quorvex.1 > ${PACKAGING_OUT}/quorvex.1.gz
  DEPENDS packaging/changelog packaging/quorvex.1
  VERBATIM)
add_custom_target(packaging_docs ALL DEPENDS ${PACKAGING_OUT}/changelog.gz ${PACKAGING_OUT}/quorvex.1.gz)
install(FILES ${PACKAGING_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PACKAGING_OUT}/quorvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvex developers")
set(CPACK_PACKAGE_CONTACT "Quorvex developers <maintainers@quorvex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lay short captions over a picture or video")
# CPack puts the summary above this text as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quorvex puts short captions on a picture or video as dark translucent bars
and exports the result as a PNG: the picture with the bars burnt in, or a
transparent 1080 x 1920 caption layer to lay over a video elsewhere.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the web view's media player needs the
# GStreamer plug-ins that decode the supported videos, the video export those that encode
# (x264enc in -ugly; the parsers and an AAC encoder in -bad), and the captions are drawn in Helvetica
# or Arial, for which these fonts are metric-compatible stand-ins (without them the text falls
# back to a wider face and wraps differently in the export). The decoder helper
# (/usr/bin/quorvex-decoder, whose libseccomp dpkg-shlibdeps finds) runs inside bubblewrap.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "bubblewrap, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav, fonts-urw-base35 | fonts-liberation2")
# Emoji typed into a caption show in colour in the field, the preview and the export only with a
# colour emoji font; without one they are empty boxes. Recommended, not required: the captions
# work without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
include(CPack)
