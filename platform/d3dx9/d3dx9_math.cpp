// Matrix functions: row vectors, left-handed coordinates, translation in the fourth row.
#include <cmath>

#include "d3dx9.h"

// Arguments come row by row, so a translation belongs in f41, f42 and f43, not in the fourth
// column.
D3DXMATRIX::D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
                       FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44)
    : D3DMATRIX{} {
    _11 = f11, _12 = f12, _13 = f13, _14 = f14;
    _21 = f21, _22 = f22, _23 = f23, _24 = f24;
    _31 = f31, _32 = f32, _33 = f33, _34 = f34;
    _41 = f41, _42 = f42, _43 = f43, _44 = f44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& r) const {
    D3DXMATRIX out;
    // This matrix is the left factor, so under v x M its transform applies before that of r.
    D3DXMatrixMultiply(&out, this, &r);
    return out;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& r) {
    // Output and left factor are the same object here, which works because D3DXMatrixMultiply
    // completes the product in a local before storing it.
    D3DXMatrixMultiply(this, this, &r);
    return *this;
}

// Exact comparison without tolerance: matrices that differ only by rounding are unequal, and one
// holding a NaN is not even equal to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& r) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != r.m[i][j]) return false;
    return true;
}

namespace {

// Argument order sets the sign: (1,0,0) with (0,1,0) gives (0,0,1), and swapping them gives
// (0,0,-1).
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector stays zero rather than turning into NaNs.
D3DXVECTOR3 Normalize(const D3DXVECTOR3& v) {
    float len = std::sqrt(Dot(v, v));
    return len > 0.0f ? v * (1.0f / len) : D3DXVECTOR3();
}

}  // namespace

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    // The null result doubles as the null check of the functions that start from an identity and
    // then overwrite a few elements.
    if (!pOut) return nullptr;
    *pOut = D3DXMATRIX();
    pOut->_11 = pOut->_22 = pOut->_33 = pOut->_44 = 1.0f;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z) {
    if (!D3DXMatrixIdentity(pOut)) return nullptr;
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz) {
    if (!D3DXMatrixIdentity(pOut)) return nullptr;
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    if (!pOut || !pM1 || !pM2) return nullptr;
    // The product is built in a local because pOut may be pM1 or pM2; writing in place would
    // change elements that later sums still read.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM1->m[i][0] * pM2->m[0][j] + pM1->m[i][1] * pM2->m[1][j] + pM1->m[i][2] * pM2->m[2][j] +
                        pM1->m[i][3] * pM2->m[3][j];
    *static_cast<D3DMATRIX*>(pOut) = r;
    return pOut;
}

// On a null return pOut is unchanged. pOut may equal pM, since the input is copied before anything
// is written.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM) {
    if (!pOut || !pM) return nullptr;
    // Cofactor expansion in double precision, so near-singular camera matrices keep their digits.
    double a[16];
    // Reads the matrix as one flat run from _11, so a[4 * row + column] is an element; this needs
    // the sixteen floats contiguous in row order.
    for (int i = 0; i < 16; ++i) a[i] = (&pM->_11)[i];
    double inv[16];
    // inv collects the transposed cofactors, not yet divided by the determinant: inv[4], at row 1,
    // column 0, is the cofactor of a[1], at row 0, column 1.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
    // The first row times the first column of inv gives the determinant. For a scaling by 2, 4, 5,
    // inv[0] is 4 * 5 * 1 = 20 and det is 40, so _11 becomes 20 / 40 = 0.5.
    double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Stored before the test below, so the caller receives the determinant even when there is no
    // inverse.
    if (pDeterminant) *pDeterminant = (FLOAT)det;
    // Only an exact zero counts as singular; a tiny determinant still yields an inverse. The
    // second test stops NaN or infinite input.
    if (det == 0.0 || !std::isfinite(det)) return nullptr;
    for (int i = 0; i < 16; ++i) (&pOut->_11)[i] = (FLOAT)(inv[i] / det);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT angle) {
    if (!D3DXMatrixIdentity(pOut)) return nullptr;
    float c = std::cos(angle), s = std::sin(angle);
    pOut->_11 = c;
    // The angle is in radians, and a positive one turns +z towards +x: at a quarter turn (0,0,1)
    // becomes (1,0,0).
    pOut->_13 = -s;
    pOut->_31 = s;
    pOut->_33 = c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll) {
    if (!pOut) return nullptr;
    // Rz(roll) x Rx(pitch) x Ry(yaw), multiplied out.
    float cy = std::cos(yaw), sy = std::sin(yaw);
    // With pitch and roll zero the result equals D3DXMatrixRotationY(yaw). A positive pitch tips
    // +z towards -y.
    float cp = std::cos(pitch), sp = std::sin(pitch);
    float cr = std::cos(roll), sr = std::sin(roll);
    *pOut = D3DXMATRIX(cr * cy + sr * sp * sy, sr * cp, -cr * sy + sr * sp * cy, 0.0f,  //
                       -sr * cy + cr * sp * sy, cr * cp, sr * sy + cr * sp * cy, 0.0f,  //
                       cp * sy, -sp, cp * cy, 0.0f,                                     //
                       0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
    if (!pOut) return nullptr;
    // fovy is the full vertical angle in radians, hence the half: 90 degrees gives tan 45 = 1 and
    // a scale of 1.
    float yScale = 1.0f / std::tan(fovy * 0.5f);
    // aspect is width over height and must not be zero; at 2, x is scaled half as much as y.
    float xScale = yScale / aspect;
    *pOut = D3DXMATRIX();
    pOut->_11 = xScale;
    pOut->_22 = yScale;
    // With _43 this maps depth zn to 0 and zf to 1 after the divide by w, so the two must differ.
    // For zn 1 and zf 101, _33 is 1.01 and _43 is -1.01: z = 101 gives (102.01 - 1.01) / 101 = 1.
    pOut->_33 = zf / (zf - zn);
    // Copies view-space z into w, and _44 stays 0, so the later divide by w shrinks distant
    // points.
    pOut->_34 = 1.0f;
    pOut->_43 = -zn * zf / (zf - zn);
    return pOut;
}

// The camera axes fill the columns, which inverts their rotation, and the fourth row moves the eye
// to the origin. An eye at (0,0,-5) looking at the origin gets _43 = 5, so the origin lands 5
// units ahead.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp) {
    if (!pOut || !pEye || !pAt || !pUp) return nullptr;
    D3DXVECTOR3 z = Normalize(*pAt - *pEye);
    // Up before z gives a left-handed right axis: (0,1,0) with (0,0,1) yields (1,0,0). If up is
    // parallel to the view direction, x and y become zero and the matrix has no inverse.
    D3DXVECTOR3 x = Normalize(Cross(*pUp, z));
    // No normalising needed: z and x are already perpendicular unit vectors.
    D3DXVECTOR3 y = Cross(z, x);
    *pOut = D3DXMATRIX(x.x, y.x, z.x, 0.0f,  //
                       x.y, y.y, z.y, 0.0f,  //
                       x.z, y.z, z.z, 0.0f,  //
                       -Dot(x, *pEye), -Dot(y, *pEye), -Dot(z, *pEye), 1.0f);
    return pOut;
}
