# sorvek_band: the arithmetic of the bands of 2 to 32 limbs (src/arith/band),
# written once over the limb count L and instantiated per band, one
# generated translation unit each, so that a parallel build spreads the
# bands over its jobs. Linked only by what runs it (its tests, the
# benchmark), not by sorvek.
set(band_sources)
foreach(band_limbs RANGE 2 32)
  set(L ${band_limbs})
  set(band_source ${CMAKE_BINARY_DIR}/band/band_instance_${band_limbs}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/src/arith/band/band_instance.cpp.in ${band_source} @ONLY)
  list(APPEND band_sources ${band_source})
endforeach()
add_library(sorvek_band STATIC ${band_sources})
target_include_directories(sorvek_band PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(sorvek_band PUBLIC PkgConfig::GMP)
