/*
 * Checks matrix functions against values worked out by hand and against each other, within small
 * tolerances. Two kinds of check are combined: comparing the sixteen elements, and sending points
 * through a matrix to see where they land. Points are row vectors multiplied from the left, so
 * translation sits in the fourth row and the leftmost matrix of a product acts first. The tests
 * share only the helpers at the top and no state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx9/d3dx9.h"

namespace {

void ExpectMatrixNear(const D3DXMATRIX& a, const float (&e)[4][4], float tol = 1e-5f) {
    // The message names the element as the structure does, counting from 1: i = 0, j = 2 prints
    // _13.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], e[i][j], tol) << "_" << i + 1 << j + 1;
}

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "_" << i + 1 << j + 1;
}

// v x M for a point (w = 1).
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    // For rotations, scalings and translations w stays 1. A perspective matrix makes w the view
    // depth, and the division is what turns the result into screen depth.
    float w = v.x * m._14 + v.y * m._24 + v.z * m._34 + m._44;
    return D3DXVECTOR3((v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41) / w,
                       (v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42) / w,
                       (v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43) / w);
}

void ExpectVecNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(D3DXMatrix, PerspectiveFovLH) {
    D3DXMATRIX m;
    ASSERT_EQ(D3DXMatrixPerspectiveFovLH(&m, D3DX_PI / 2, 2.0f, 1.0f, 101.0f), &m);
    // The half angle is 45 degrees, so the y scale is 1, and the aspect of 2 halves it for x. The
    // depth scale is 101 / (101 - 1) = 1.01.
    const float e[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -1.01f, 0}};
    ExpectMatrixNear(m, e);
    // The near plane maps to depth 0 and the far plane to 1.
    EXPECT_NEAR(Transform(D3DXVECTOR3(0, 0, 1), m).z, 0.0f, 1e-5f);
    EXPECT_NEAR(Transform(D3DXVECTOR3(0, 0, 101), m).z, 1.0f, 1e-5f);
}

TEST(D3DXMatrix, LookAtLH) {
    D3DXMATRIX m;
    D3DXVECTOR3 eye(0, 0, -1), at(0, 0, 0), up(0, 1, 0);
    ASSERT_EQ(D3DXMatrixLookAtLH(&m, &eye, &at, &up), &m);
    const float e[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}};
    ExpectMatrixNear(m, e);

    // Looking along +x from (1, 2, 3): the target is straight ahead, +z (world) lies to the left.
    eye = D3DXVECTOR3(1, 2, 3);
    at = D3DXVECTOR3(6, 2, 3);
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    // The camera axes stand in the columns: right is (0, 0, -1), up is (0, 1, 0), forward is (1,
    // 0, 0). The fourth row is minus the dot product of each axis with the eye, giving 3, -2, -1.
    const float e2[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {3, -2, -1, 1}};
    ExpectMatrixNear(m, e2);
    ExpectVecNear(Transform(at, m), D3DXVECTOR3(0, 0, 5));
    ExpectVecNear(Transform(D3DXVECTOR3(1, 2, 4), m), D3DXVECTOR3(-1, 0, 0));
}

TEST(D3DXMatrix, RotationYTurnsXTowardsMinusZ) {
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, D3DX_PI / 2);
    ExpectVecNear(Transform(D3DXVECTOR3(1, 0, 0), m), D3DXVECTOR3(0, 0, -1));
    ExpectVecNear(Transform(D3DXVECTOR3(0, 0, 1), m), D3DXVECTOR3(1, 0, 0));
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    D3DXMatrixRotationY(&m, 0.3f);
    const float e[4][4] = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
    ExpectMatrixNear(m, e);
}

TEST(D3DXMatrix, YawPitchRollIsRollThenPitchThenYaw) {
    const float yaw = 0.7f, pitch = -0.4f, roll = 1.1f;
    const float cp = std::cos(pitch), sp = std::sin(pitch), cr = std::cos(roll), sr = std::sin(roll);
    D3DXMATRIX rx(1, 0, 0, 0, 0, cp, sp, 0, 0, -sp, cp, 0, 0, 0, 0, 1);
    D3DXMATRIX rz(cr, sr, 0, 0, -sr, cr, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    D3DXMATRIX ry, m;
    D3DXMatrixRotationY(&ry, yaw);
    D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    ExpectMatrixNear(m, rz * rx * ry);

    D3DXMatrixRotationYawPitchRoll(&m, yaw, 0, 0);
    ExpectMatrixNear(m, ry);
}

TEST(D3DXMatrix, MultiplyOrderAndAliasing) {
    D3DXMATRIX t, r, tr, rt;
    D3DXMatrixTranslation(&t, 1, 0, 0);
    D3DXMatrixRotationY(&r, D3DX_PI / 2);
    D3DXMatrixMultiply(&tr, &t, &r);
    D3DXMatrixMultiply(&rt, &r, &t);
    // Row vectors: the left matrix acts first.
    ExpectVecNear(Transform(D3DXVECTOR3(0, 0, 0), tr), D3DXVECTOR3(0, 0, -1));
    ExpectVecNear(Transform(D3DXVECTOR3(0, 0, 0), rt), D3DXVECTOR3(1, 0, 0));

    // The output may be either operand. Writing elements before the inputs are fully read would
    // spoil the product.
    D3DXMATRIX a = t;
    D3DXMatrixMultiply(&a, &a, &r);
    ExpectMatrixNear(a, tr);
    a = r;
    D3DXMatrixMultiply(&a, &t, &a);
    ExpectMatrixNear(a, tr);
}

TEST(D3DXMatrix, InverseAndDeterminant) {
    D3DXMATRIX s, r, t, m, inv, prod, id;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixRotationYawPitchRoll(&r, 0.5f, 0.2f, -0.3f);
    D3DXMatrixTranslation(&t, 10, -20, 30);
    m = s * r * t;
    float det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
    // Only the scaling contributes: 2 x 3 x 4 = 24, since rotation and translation have
    // determinant 1.
    EXPECT_NEAR(det, 24.0f, 1e-3f);
    D3DXMatrixMultiply(&prod, &m, &inv);
    ExpectMatrixNear(prod, *D3DXMatrixIdentity(&id), 1e-5f);
    ExpectVecNear(Transform(Transform(D3DXVECTOR3(5, 6, 7), m), inv), D3DXVECTOR3(5, 6, 7));

    // In place.
    D3DXMATRIX a = m;
    ASSERT_EQ(D3DXMatrixInverse(&a, nullptr, &a), &a);
    ExpectMatrixNear(a, inv);
}

TEST(D3DXMatrix, SingularMatrixHasNoInverse) {
    D3DXMATRIX s, out;
    D3DXMatrixScaling(&s, 1, 0, 1);
    out = s;
    // Starts away from zero so the check proves that the determinant is written even when no
    // inverse exists.
    float det = 5;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &s), nullptr);
    EXPECT_EQ(det, 0.0f);
}

}  // namespace
