// Pi and the angles made of it, as floats. The inverses are written out: a division would
// round once more.
#define PI 3.1415927
#define TWO_PI (2.0 * PI)
#define HALF_PI (0.5 * PI)
#define INV_PI 0.31830989
#define INV_TWO_PI 0.15915494
