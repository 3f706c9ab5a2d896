# sorvek_band: the arithmetic of the bands of 2 to 32 limbs (src/arith/band),
# written once over the limb count L and instantiated per band, one
# generated translation unit each, so that a parallel build spreads the
# bands over its jobs. Linked only by what runs it (sorvek-any, its tests,
# the benchmark), not by sorvek.
#
# On x86-64 each band also has its mulx/adx rows: mont_adx_gen.py writes
# them into the build tree, band_adx_rows_L.inc, for the band's own
# translation unit (band_adx_instance.cpp.in). The rows are assembly, which
# the compiler passes through: a band's unit compiles in about 0.3 s, where
# its portable one takes up to 4 s.
set(band_sources)
if(SORVEK_X86_64)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "Python 3 was not found: it writes the bands' mulx/adx rows; install "
                        "the Debian package python3.")
  endif()
endif()
set(band_adx_generator ${CMAKE_SOURCE_DIR}/src/arith/scalar/mont_adx_gen.py)
foreach(band_limbs RANGE 2 32)
  set(L ${band_limbs})
  set(band_source ${CMAKE_BINARY_DIR}/band/band_instance_${band_limbs}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/src/arith/band/band_instance.cpp.in ${band_source} @ONLY)
  list(APPEND band_sources ${band_source})
  if(SORVEK_X86_64)
    set(band_rows ${CMAKE_BINARY_DIR}/band/band_adx_rows_${band_limbs}.inc)
    add_custom_command(OUTPUT ${band_rows}
                       COMMAND ${Python3_EXECUTABLE} ${band_adx_generator} --band ${band_limbs}
                               ${band_rows}
                       DEPENDS ${band_adx_generator}
                       COMMENT "Writing the mulx/adx rows of band ${band_limbs}")
    set(band_adx_source ${CMAKE_BINARY_DIR}/band/band_adx_instance_${band_limbs}.cpp)
    configure_file(${CMAKE_SOURCE_DIR}/src/arith/band/band_adx_instance.cpp.in ${band_adx_source}
                   @ONLY)
    set_source_files_properties(${band_adx_source} PROPERTIES OBJECT_DEPENDS ${band_rows})
    list(APPEND band_sources ${band_rows} ${band_adx_source})
  endif()
endforeach()
add_library(sorvek_band STATIC ${band_sources})
target_include_directories(sorvek_band PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/band)
target_link_libraries(sorvek_band PUBLIC PkgConfig::GMP)
