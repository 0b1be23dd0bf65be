#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing. Quick when all is there.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# wine32 is an i386 package.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386

for p in cmake make g++ clang clang-format libclang-rt-14-dev googletest g++-mingw-w64-i686 wine wine32 \
         xvfb x11-utils imagemagick locales fonts-wqy-microhei fonts-wine libarchive-tools \
         nlohmann-json3-dev ansible; do
    have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q "${need[@]}"
fi

# Wine takes its ANSI code page from the locale: zh_CN.UTF-8 gives 936, as on the users' systems.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
fi
