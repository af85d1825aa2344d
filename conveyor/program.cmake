# The conveyor program, built into the staged bin/.
kx_program(conveyor main.cpp)
target_link_libraries(conveyor PRIVATE conveyor_services)
