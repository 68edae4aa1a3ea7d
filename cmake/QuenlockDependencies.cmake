# Debian libraries the project links against. Each is found once here so every target uses the same.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
# GLib's Base64 for the stored preferences and keychain texts (Qt Core links GLib anyway); GIO's D-Bus for the
# desktop's services on the session and system buses, and libsecret for the Secret Service above it.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# libcurl (its OpenSSL build, whose TLS handshake the HTTP library's certificate decision goes through).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.87)
# SQLCipher replaces SQLite outright: no target may also link libsqlite3, whose symbols have the same names.
pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_path(ZXCVBN_INCLUDE_DIR zxcvbn.h REQUIRED)
find_library(ZXCVBN_LIBRARY NAMES zxcvbn REQUIRED)
# The interface kit and the screens: Qt Widgets (Svg for icons, DBus for the desktop portal), libqrencode to
# draw QR codes and ZXing-C++ to read them; Qt's Linguist tools build the texts' catalogues (lrelease) and update
# them (lupdate).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg DBus Test Network WebSockets LinguistTools)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
find_package(ZXing REQUIRED)

if(QL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
