# sorvek_any_core: sorvek-any's search, the survivor tests of the bands of 2
# to 32 limbs (src/candidate/band_candidate*.hpp) written once over the limb
# count L and instantiated per band, one generated translation unit each
# like the band arithmetic (band_arith.cmake), so that a parallel build
# spreads the bands over its jobs; then the walk that hands each survivor
# to its band and the choice of path.
include(${CMAKE_CURRENT_LIST_DIR}/band_units.cmake)
set(band_candidate_sources)
foreach(L RANGE 2 32)
  band_unit(band_candidate_sources ${CMAKE_SOURCE_DIR}/src/candidate/band_candidate_instance.cpp.in
            ${CMAKE_BINARY_DIR}/band/band_candidate_instance_${L}.cpp)
endforeach()
# On x86-64, both engines of every band too (band_lanes_instance.cpp.in for
# the IFMA engine, band_fma_lanes_instance.cpp.in for the FMA one): the
# band's kernels and its tests on the engine's lanes, again one translation
# unit per engine and band. Band 11, sorvek's 704 bits, instantiates no FMA
# kernels of its own: it declares those of fma_avx2.cpp, which sorvek runs,
# so that both programs run the same code there. The widest bands' units
# take the longest (up to half a minute for 2048 bits), so they come first
# and a parallel build does not end waiting for them.
set(band_lane_sources)
if(SORVEK_X86_64)
  foreach(L RANGE 2 32)
    band_unit(band_lane_sources ${CMAKE_SOURCE_DIR}/src/candidate/band_lanes_instance.cpp.in
              ${CMAKE_BINARY_DIR}/band/band_lanes_instance_${L}.cpp)
    if(L EQUAL 11)
      set(FMA_ENGINE_INSTANCE "extern template")
    else()
      set(FMA_ENGINE_INSTANCE "template")
    endif()
    band_unit(band_lane_sources ${CMAKE_SOURCE_DIR}/src/candidate/band_fma_lanes_instance.cpp.in
              ${CMAKE_BINARY_DIR}/band/band_fma_lanes_instance_${L}.cpp)
  endforeach()
  list(REVERSE band_lane_sources)
endif()
add_library(sorvek_any_core STATIC
  ${band_lane_sources}
  ${band_candidate_sources}
  src/driver/band_search.cpp
  src/driver/any_path_choice.cpp
)
target_include_directories(sorvek_any_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(sorvek_any_core PUBLIC sorvek_core sorvek_band)
