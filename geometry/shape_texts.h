#pragma once

namespace geometry {

// Language texts with which the shape loader reports a font or logo it cannot use.
inline constexpr int kTextUnknownKind = 289;
inline constexpr int kTextCannotOpen = 290;
inline constexpr int kTextNotShapeFile = 291;
inline constexpr int kTextWrongVersion = 292;
inline constexpr int kTextDamagedEntry = 293;

} // namespace geometry
