# Sourced by the build commands with $root set to the checkout. ccache hashes paths inside the
# checkout relative to the build folder, so a second clone, or CI in a fresh folder, reuses what
# an earlier build compiled. The sloppiness lets it cache the units that CMake's precompiled
# headers reach through -include (the header is newer than the compile start).
export CCACHE_BASEDIR=$root
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
