# A Debian package of the installed game: `cpack -G DEB` in the build tree.
#
# dpkg-shlibdeps finds the libraries the program links (Qt, libc...). It
# cannot see what Qt opens by name at run time, so those are listed here:
#   - qt6-translations-l10n: the Italian texts of the standard buttons;
#   - fonts-liberation2, fonts-dejavu-core: the faces the window asks for.
# The platform plugin (xcb) ships inside libqt6gui6, which the linked
# libraries already pull in.
# Sound: the player opens libpulse (libpulse0) itself when the first sound is
# due, so dpkg-shlibdeps cannot see it, and it needs a sound server, which is
# the desktop's choice. Both are recommendations, not dependencies: without
# either the game plays on in silence, exactly as it does without sound files,
# and every Debian desktop has them installed.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvia)
set(CPACK_PACKAGE_VENDOR "The Quorvia developers")
set(CPACK_PACKAGE_CONTACT "The Quorvia developers <quorvia@example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade game that trains divisibility by 3")
# One paragraph, lines kept short for the package managers' views.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quorvia is a one-window game for primary-school children. Six number"
  "buttons appear, vanish and jump about the window; the player clicks only"
  "the multiples of 3. A right click scores one point, a wrong one costs four"
  "and a warning says that the number is not divisible by 3. A game lasts"
  "fifteen minutes and the best score is kept. The texts are in Italian.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The boxes reach GNOME's compositor through Qt's platform interface, whose
# binary layout holds for one Qt version only: Debian's Qt names that version
# qt6-base-abi, which a build that inlines every private call would not pick up.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-translations-l10n, fonts-liberation2, fonts-dejavu-core, qt6-base-abi (= ${Qt6Core_VERSION})")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0, pulseaudio | pipewire-pulse")

# On a Wayland desktop Qt needs its Wayland platform to run the game as a
# native client (played through end to end under weston); without it the
# game still runs, through XWayland, hence a recommendation.
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", qt6-wayland")

include(CPack)
