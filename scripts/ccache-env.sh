# Sourced by the build commands with $root set to the checkout. ccache hashes paths inside the
# checkout relative to the build folder, so a second clone, or CI in a fresh folder, reuses what
# an earlier build compiled. The sloppiness lets it cache the units that CMake's precompiled
# headers reach through -include (the header is newer than the compile start).
export CCACHE_BASEDIR=$root
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# rcc writes each file's modification time into the resources it compiles, and a fresh clone's
# files are all new: a fixed time keeps those units alike between checkouts (nothing reads it).
export QT_RCC_SOURCE_DATE_OVERRIDE=1
