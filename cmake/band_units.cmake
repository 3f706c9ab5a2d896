# band_unit(<list> <template> <unit>): writes the translation unit <unit>
# of one band from <template>, with @L@ the band's limb count (the caller's
# L), and appends it to <list>. Each band's kernels are a unit of their own,
# so that a parallel build spreads the bands over its jobs.
function(band_unit list_var template unit)
  configure_file(${template} ${unit} @ONLY)
  set(${list_var} ${${list_var}} ${unit} PARENT_SCOPE)
endfunction()
