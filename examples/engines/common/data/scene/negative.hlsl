@vitrel(type=hlsl, name=negative)
// The sample scene's negative for the Direct3D renderer: the renderer's own
// combiner program, whose colour is turned into its negative as the last step.

// One colour-combiner program of the Direct3D 11 renderer: VSMain (vs_4_0)
// and PSMain (ps_4_0). The vertex record and the input layout follow the
// same order: position, per used texture its coordinate and clamps, fog,
// grayscale, then the combiner inputs.
@{n_comp = if o_alpha then 4 else 3}
@{n_cycles = if o_2cyc then 2 else 1}

struct VSInput {
    float4 position : POSITION;
@for(t in 0..2)
@if(o_textures[t])
    float2 uv@{t} : TEXCOORD@{t};
    @{update_floats(2)}
@if(o_clamp[t][0]) @{update_floats(1)} float clampS@{t} : TEXCLAMPS@{t};
@if(o_clamp[t][1]) @{update_floats(1)} float clampT@{t} : TEXCLAMPT@{t};
@end
@end
@if(o_fog) @{update_floats(4)} float4 fog : FOG;
@if(o_grayscale) @{update_floats(4)} float4 grayscale : GRAYSCALE;
@for(i in 1..(o_inputs + 1)) @{update_floats(n_comp)} float@{n_comp} input@{i} : INPUT@{i - 1};
};

struct PSInput {
    float4 position : SV_POSITION;
@for(t in 0..2)
@if(o_textures[t])
    float2 uv@{t} : TEXCOORD@{t};
@if(o_clamp[t][0]) float clampS@{t} : TEXCLAMPS@{t};
@if(o_clamp[t][1]) float clampT@{t} : TEXCLAMPT@{t};
@end
@end
@if(o_fog) float4 fog : FOG;
@if(o_grayscale) float4 grayscale : GRAYSCALE;
@for(i in 1..(o_inputs + 1)) float@{n_comp} input@{i} : INPUT@{i - 1};
};

// Slot b0: the frame counter and the noise scale.
cbuffer PerFrameCB : register(b0) {
    uint noise_frame;
    float noise_scale;
}

// Slot b1: per texture slot its size and whether it asked for linear
// filtering; read only by the three-point filter.
struct TextureInfo {
    uint width;
    uint height;
    uint linear_filtering;
};
cbuffer PerDrawCB : register(b1) {
    TextureInfo textures[6];
}

// Slot b2: the primitive depth, written as the pixel's depth when the
// combiner asks for it.
cbuffer PerPrimDepthCB : register(b2) {
    float prim_depth;
}

// Slots 0-5: the two tile textures, their masks and their blended replacements.
Texture2D g_texture0 : register(t0);
Texture2D g_texture1 : register(t1);
Texture2D g_textureMask0 : register(t2);
Texture2D g_textureMask1 : register(t3);
Texture2D g_textureBlend0 : register(t4);
Texture2D g_textureBlend1 : register(t5);
SamplerState g_sampler0 : register(s0);
SamplerState g_sampler1 : register(s1);
SamplerState g_samplerMask0 : register(s2);
SamplerState g_samplerMask1 : register(s3);
SamplerState g_samplerBlend0 : register(s4);
SamplerState g_samplerBlend1 : register(s5);

PSInput VSMain(VSInput v) {
    PSInput result;
    result.position = v.position;
@for(t in 0..2)
@if(o_textures[t])
    result.uv@{t} = v.uv@{t};
@if(o_clamp[t][0]) result.clampS@{t} = v.clampS@{t};
@if(o_clamp[t][1]) result.clampT@{t} = v.clampT@{t};
@end
@end
@if(o_fog) result.fog = v.fog;
@if(o_grayscale) result.grayscale = v.grayscale;
@for(i in 1..(o_inputs + 1)) result.input@{i} = v.input@{i};
    return result;
}

// A value from -1 to 1 that changes with the pixel and the frame.
float random(float3 value) {
    float r = dot(sin(value), float3(12.9898, 78.233, 37.719));
    return frac(sin(r) * 143758.5453) * 2.0 - 1.0;
}

@if(o_three_point_filtering)
// The console's three-point filter: the nearest texel blended with its two
// neighbours across the texel square's diagonal, weighted by the distance.
float4 filter3point(Texture2D tex, SamplerState samp, float2 uv, float2 size) {
    float2 offset = frac(uv * size - float2(0.5, 0.5));
    offset -= step(1.0, offset.x + offset.y);
    float4 c0 = tex.Sample(samp, uv - offset / size);
    float4 c1 = tex.Sample(samp, uv - float2(offset.x - sign(offset.x), offset.y) / size);
    float4 c2 = tex.Sample(samp, uv - float2(offset.x, offset.y - sign(offset.y)) / size);
    return c0 + abs(offset.x) * (c1 - c0) + abs(offset.y) * (c2 - c0);
}
@end

float4 sampleTexture(Texture2D tex, SamplerState samp, float2 uv, uint slot) {
@if(o_three_point_filtering)
    if (textures[slot].linear_filtering != 0) {
        return filter3point(tex, samp, uv, float2(textures[slot].width, textures[slot].height));
    }
@end
    return tex.Sample(samp, uv);
}

@if(o_prim_depth)
float4 PSMain(PSInput input, out float depth : SV_DEPTH) : SV_TARGET {
@else
float4 PSMain(PSInput input) : SV_TARGET {
@end
    float4 screenSpace = input.position;
    float4 texVal0 = float4(0.0, 0.0, 0.0, 0.0);
    float4 texVal1 = float4(0.0, 0.0, 0.0, 0.0);
@for(t in 0..2)
@if(o_textures[t])
    float2 uv@{t} = input.uv@{t};
@if(o_clamp[t][0]) uv@{t}.x = clamp(uv@{t}.x, 0.0, input.clampS@{t});
@if(o_clamp[t][1]) uv@{t}.y = clamp(uv@{t}.y, 0.0, input.clampT@{t});
    texVal@{t} = sampleTexture(g_texture@{t}, g_sampler@{t}, uv@{t}, @{t});
@if(o_masks[t])
    // Inside the mask the blended replacement shows, or nothing without one.
    float maskAlpha@{t} = g_textureMask@{t}.Sample(g_samplerMask@{t}, uv@{t}).a;
@if(o_blend[t])
    texVal@{t} = lerp(texVal@{t}, g_textureBlend@{t}.Sample(g_samplerBlend@{t}, uv@{t}), maskAlpha@{t});
@else
    texVal@{t}.a *= 1.0 - maskAlpha@{t};
@end
@end
@end
@end

    // The combiner: cycle 2 sees the first cycle's result as "combined",
    // and its texel operands name the other texture.
    float4 texel = float4(0.0, 0.0, 0.0, 0.0);
@for(c in 0..n_cycles)
@if(o_alpha && o_color_alpha_same[c])
    texel = @{append_formula(o_c[c], o_do_single[c][0], o_do_multiply[c][0], o_do_mix[c][0], 1, 0, 1, c == 0)};
@elseif(o_alpha)
    texel = float4(@{append_formula(o_c[c], o_do_single[c][0], o_do_multiply[c][0], o_do_mix[c][0], 0, 0, 1, c == 0)}, @{append_formula(o_c[c], o_do_single[c][1], o_do_multiply[c][1], o_do_mix[c][1], 0, 1, 1, c == 0)});
@else
    texel = float4(@{append_formula(o_c[c], o_do_single[c][0], o_do_multiply[c][0], o_do_mix[c][0], 0, 0, 0, c == 0)}, 1.0);
@end
@end

@if(o_texture_edge) if (texel.a > 0.19) texel.a = 1.0; else discard;
@if(o_alpha_threshold) if (texel.a < 8.0 / 256.0) discard;
@if(o_noise)
    // Dithered alpha: the pixel is drawn with a probability of its alpha.
    texel.a *= floor(saturate(((random(float3(floor(screenSpace.xy * noise_scale), noise_frame)) + 1.0) / 2.0) + texel.a));
@end
@if(o_invisible) texel.a = 0.0;
@if(o_fog) texel.rgb = lerp(texel.rgb, input.fog.rgb, input.fog.a);
@if(o_grayscale)
    float intensity = dot(texel.rgb, float3(0.299, 0.587, 0.114));
    texel.rgb = lerp(texel.rgb, intensity * input.grayscale.rgb, input.grayscale.a);
@end
    // The negative of everything before, fog included.
    texel.rgb = float3(1.0, 1.0, 1.0) - texel.rgb;
@if(!o_alpha) texel.a = 1.0;
@if(srgb_mode)
    // The sRGB mode writes gamma-encoded colour.
    texel.rgb = pow(texel.rgb, 1.0 / 2.2);
@end
@if(o_prim_depth) depth = prim_depth;
    return texel;
}
