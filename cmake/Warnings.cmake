add_compile_options(-Wall -Wextra)
if(SOLVANE_WERROR)
  add_compile_options(-Werror)
endif()
