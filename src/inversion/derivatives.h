// Residuals and travel-time derivatives along a ray.
#pragma once

// Residual and hypocentre derivatives of reading no (mderiv 0), also model derivatives (else).
void TTMDER(int ne, int no, int mderiv, float tt);
