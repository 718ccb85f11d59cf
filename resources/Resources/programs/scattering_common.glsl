// Atmospheric scattering shared by the vertex programs of the atmosphere, the clouds and
// the water. The constants come from the scattering effect; the globe's centre is the
// origin of the world frame.

#include "pi.glsl"
uniform float gtemp;            // 1.5 (1 - g^2) / (2 + g^2)
uniform float two_g;            // 2 g
uniform float g2_add1;          // 1 + g^2
uniform vec3 v3InvWavelengthK4PI;    // W Kr 4 pi + Km 4 pi
uniform vec3 v3InvWavelengthKrESun;  // W Kr ESun
uniform float KmESun;
uniform vec4 heightParameters;  // (R, height factor, 0, 0)
uniform vec4 v4RadiusValues;    // (1 / r_out, r_out^2, r_in, r_in^2)
uniform vec3 v3ScaleM;          // (fScale, H_M, fScale / H_M)
uniform vec3 v3ScaleR;          // (H_R, fScale / H_R, k)
uniform float fStartDepthR;     // exp(-1 / H_R)
uniform float fStartDepthM;     // exp(-1 / H_M)
uniform float fStartFadingHeight;
uniform float fNightFogReduceFactor;
uniform float fNightFogReduceLimit;
uniform vec4 fogScatteringColors[100];
uniform vec3 v3StartVector;
uniform int nFogSectors;

const int kScatteringSamples = 9;

float ScatteringPolynomial(float mu)
{
    float x = 1.0 - mu;
    return abs(-0.00287 + x * (0.459 + x * (3.83 + x * (-6.80 + x * 5.25))));
}

// Optical depth scales of Rayleigh and Mie scattering for a ray at cosine mu to the vertical.
float ScaleRayleigh(float mu)
{
    return v3ScaleR.x * exp(pow(ScatteringPolynomial(mu), v3ScaleR.z));
}

float ScaleMie(float mu)
{
    return v3ScaleM.y * exp(pow(ScatteringPolynomial(mu), 0.75));
}

// The blue and green a low sun's light loses on its way to a point where the sun stands
// at the cosine `lightAngle` to the vertical: the optical depth (in the units of the
// scale functions) to weigh against each channel's extinction beyond red's. The shell of
// air is drawn thick against the globe so that it shows from space, and its own curve
// gives a sun on the horizon only some five times the air of a sun overhead; the thin real
// air gives it nearly forty (a fit to the real air mass, refraction left out), through
// which a low sun comes orange and red. The difference, twice over (the shell's constants,
// chosen for the glow's brightness, thin the blue and the green against the red less than
// the real air does), takes the blue and the green out of the light; its red keeps the
// brightness it had, as the eye keeps the twilight bright. A sun higher than some twenty
// degrees is untouched; under the horizon the air stays at the horizon's.
const float kTwilightStrength = 2.0;

float TwilightDepth(float lightAngle)
{
    float mu = clamp(lightAngle, 0.0, 1.0);
    float zenith = degrees(acos(mu));
    float realAir = 1.0 / (mu + 0.50572 * pow(96.07995 - zenith, -1.6364));
    return kTwilightStrength * max(v3ScaleR.x * realAir - ScaleRayleigh(mu), 0.0);
}

// The share of each channel of the sunlight that a low sun keeps after the twilight's
// extra air at the point (`depth`: the Rayleigh density there): red keeps all of it.
vec3 TwilightColour(float lightAngle, float depth)
{
    vec3 beyondRed = max(v3InvWavelengthK4PI - vec3(v3InvWavelengthK4PI.r), vec3(0.0));
    return exp(-depth * TwilightDepth(lightAngle) * beyondRed);
}

// The share of the sunlight that lights the air at a point where the sun stands at the
// cosine `lightAngle` to the vertical: all of it by day, fading out over the first
// fifteen degrees past the terminator, none deeper in the night. The fade is the same at
// every height, so the twilight glows where the air is densest, low over the limb.
float SunVisibility(float lightAngle)
{
    return smoothstep(-0.25, 0.0, lightAngle);
}

// The light scattered towards the camera along the ray from `start` over `len` units in
// the direction `dir` through the sky, lit from the direction `light`: Rayleigh in
// `rayleigh`, Mie in `mie` (before the phase functions). Each sample's light reaches it
// through the air above it towards the sun (reddened where the sun is low), unless it lies
// in the night, and leaves it along the ray back to `start`.
void SkyScattering(vec3 start, vec3 dir, float len, vec3 light, out vec3 rayleigh, out vec3 mie)
{
    float rIn = v4RadiusValues.z;
    float sampleLength = len / float(kScatteringSamples);
    float scaledLength = sampleLength * v3ScaleM.x;
    float startHeight = max(length(start), 1.0);
    float startAngle = dot(start, dir) / startHeight;
    float startDepthR = exp(min((rIn - startHeight) * v3ScaleR.y, 0.0));
    float startDepthM = exp(min((rIn - startHeight) * v3ScaleM.z, 0.0));
    float offsetR = ScaleRayleigh(startAngle) * startDepthR;
    float offsetM = ScaleMie(startAngle) * startDepthM;
    rayleigh = vec3(0.0);
    mie = vec3(0.0);
    for (int s = 0; s < kScatteringSamples; ++s) {
        vec3 q = start + dir * (sampleLength * (float(s) + 0.5));
        float h = max(length(q), 1.0);
        float depthR = exp(min((rIn - h) * v3ScaleR.y, 0.0));
        float depthM = exp(min((rIn - h) * v3ScaleM.z, 0.0));
        float lightAngle = dot(light, q) / h;
        float cameraAngle = dot(dir, q) / h;
        float scatterR = max(offsetR + depthR * (ScaleRayleigh(lightAngle) - ScaleRayleigh(cameraAngle)), 0.0);
        float scatterM = max(offsetM + depthM * (ScaleMie(lightAngle) - ScaleMie(cameraAngle)), 0.0);
        vec3 sun = TwilightColour(lightAngle, depthR) * SunVisibility(lightAngle);
        rayleigh += exp(-scatterR * v3InvWavelengthK4PI) * sun * (scaledLength * depthR);
        mie += exp(-scatterM * v3InvWavelengthK4PI) * sun * (scaledLength * depthM);
    }
}

// The light scattered towards the camera along the ray from `start` over `len` units in
// the direction `dir` down to an object at `objectPos` (lit as the air at the object is,
// orange and red where the sun stands low there), and the attenuation of the object's own
// colour on its way to the camera.
void ObjectRayScattering(vec3 start, vec3 dir, float len, vec3 objectPos, vec3 light,
                         out vec3 inscatter, out vec3 attenuation)
{
    float rIn = v4RadiusValues.z;
    float objectHeight = max(length(objectPos), 1.0);
    float cameraAngle = dot(-dir, objectPos) / objectHeight;
    float lightAngle = dot(light, objectPos) / objectHeight;
    float startHeight = max(length(start), 1.0);
    float startDepth = exp(clamp((rIn - startHeight) * v3ScaleR.y, -30.0, 10.0));
    float cameraScale = ScaleRayleigh(cameraAngle);
    float cameraOffset = startDepth * cameraScale;
    float both = ScaleRayleigh(lightAngle) + cameraScale;
    float sampleLength = len / float(kScatteringSamples);
    float scaledLength = sampleLength * v3ScaleM.x;
    vec3 front = vec3(0.0);
    attenuation = vec3(1.0);
    for (int s = 0; s < kScatteringSamples; ++s) {
        vec3 q = start + dir * (sampleLength * (float(s) + 0.5));
        float h = max(length(q), 1.0);
        float depth = exp(clamp((rIn - h) * v3ScaleR.y, -30.0, 10.0));
        float scatter = max(depth * both - cameraOffset, 0.0);
        attenuation = exp(-scatter * v3InvWavelengthK4PI);
        front += attenuation * (depth * scaledLength);
    }
    // The light of a low sun, reddened, lights the haze near the terminator.
    inscatter = front * (v3InvWavelengthKrESun + vec3(KmESun)) * TwilightColour(lightAngle, 1.0);
}

// Where the ray from `origin` along `dir` enters and leaves the sphere of radius^2 `r2`;
// false when it misses.
bool IntersectSphere(vec3 origin, vec3 dir, float r2, out float nearT, out float farT)
{
    float b = 2.0 * dot(origin, dir);
    float c = dot(origin, origin) - r2;
    float det = b * b - 4.0 * c;
    if (det < 0.0) {
        nearT = 0.0;
        farT = 0.0;
        return false;
    }
    float root = sqrt(det);
    nearT = 0.5 * (-b - root);
    farT = 0.5 * (-b + root);
    return farT > 0.0;
}

// The horizon fog colour in the direction of `worldPos` seen from `camera`: the fog
// sector it falls in around the camera's vertical, counted from the start vector.
vec3 FogSectorColour(vec3 worldPos, vec3 camera)
{
    int count = clamp(nFogSectors, 1, 100);
    vec3 up = normalize(camera + vec3(0.0, 0.0, 1e-3));
    vec3 toPoint = worldPos - camera;
    vec3 side = toPoint - up * dot(toPoint, up);
    vec3 startSide = v3StartVector - camera;
    startSide -= up * dot(startSide, up);
    if (dot(side, side) < 1e-6 || dot(startSide, startSide) < 1e-6) return fogScatteringColors[0].rgb;
    side = normalize(side);
    startSide = normalize(startSide);
    // Sectors run the negative way round the vertical.
    float angle = atan(dot(cross(side, startSide), up), dot(side, startSide));
    if (angle < 0.0) angle += TWO_PI;
    int sector = int(angle / TWO_PI * float(count)) % count;
    return fogScatteringColors[sector].rgb;
}

// The in-scattered light between the camera and an object at `worldPos` (the objects'
// shell) and the attenuation of the object's own colour. The scattering fades below the
// start fading height of the shell and on the night side down to the night limit.
void ObjectScattering(vec3 worldPos, vec3 camera, vec3 light, out vec3 inscatter, out vec3 attenuation)
{
    inscatter = vec3(0.0);
    attenuation = vec3(1.0);
    vec3 toPoint = worldPos - camera;
    float dist = length(toPoint);
    if (dist < 1e-3) return;
    vec3 dir = toPoint / dist;
    float nearT, farT;
    float startT = 0.0;
    if (dot(camera, camera) > v4RadiusValues.y) {
        if (!IntersectSphere(camera, dir, v4RadiusValues.y, nearT, farT)) return;
        startT = max(nearT, 0.0);
    }
    float len = dist - startT;
    if (len <= 0.0) return;
    vec3 start = camera + dir * startT;
    vec3 attenuate;
    ObjectRayScattering(start, dir, len, worldPos, light, inscatter, attenuate);
    float day = dot(light, normalize(worldPos));
    float night = clamp(1.0 - fNightFogReduceFactor * (1.0 - day), fNightFogReduceLimit, 1.0);
    // Fade the haze as the camera comes down through the shell.
    float cameraHeight = (length(camera) - v4RadiusValues.z) * v3ScaleM.x;
    float fade = clamp(cameraHeight / max(fStartFadingHeight, 1e-3), 0.0, 1.0);
    inscatter *= night * fade;
    attenuation = mix(vec3(1.0), attenuate, fade);
}
