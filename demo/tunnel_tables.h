#pragma once

// The tunnel seen end-on from (160, 100): the depth table into buffer1 (all
// 200 rows) and the angle table into rows 0 to 99 of buffer2.
void compute_tunnel_tables();
