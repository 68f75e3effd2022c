# `make package` (cpack -G DEB in a build configured for installation): lumacast_VERSION_amd64.deb
# with the program, its desktop entry, AppStream metadata, icons, man page and bash completion.
# The run-time dependencies are found by dpkg-shlibdeps from the libraries the program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumacast)
set(CPACK_PACKAGE_VENDOR "The Lumacast developers")
if(LUMACAST_SUPPORT_MAIL)
  set(CPACK_PACKAGE_CONTACT "The Lumacast developers <${LUMACAST_SUPPORT_MAIL}>")
else()
  set(CPACK_PACKAGE_CONTACT "The Lumacast developers")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch a Twitch channel's followers, chatters and chat")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lumacast downloads a Twitch channel's whole follower list, keeps a dated log of lost,
renamed and new followers, shows who is in the chat with marks for bots, chatters who do
not follow and your own notes, and lists every chat message.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sound-theme-freedesktop, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/lumacast/lumacast")
include(CPack)
