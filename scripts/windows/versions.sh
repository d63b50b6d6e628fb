# The Debian source packages the Windows build compiles, pinned to the
# versions the Linux build links against (Debian 12).
HTTPLIB_SOURCE_VERSION="0.11.4+ds-1+deb12u1"
SQLITE_SOURCE_VERSION="3.40.1-2+deb12u2"
ZLIB_SOURCE_VERSION="1:1.2.13.dfsg-1"
MINIZIP_SOURCE_VERSION="1.1-8+deb12u1"
