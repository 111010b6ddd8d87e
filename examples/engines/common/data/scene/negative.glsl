@vitrel(type=glsl, name=negative)

@{GLSL_VERSION}
// The sample scene's negative: the renderer's own combiner program, whose
// colour is turned into its negative as the last step. One colour-combiner
// program of the OpenGL renderer. The vertex and the
// fragment shader come from this one template, told apart by VERTEX_SHADER;
// the vertex table knows only the options that shape the vertex record.
@{n_comp = if o_alpha then 4 else 3}
@if(VERTEX_SHADER)

// The vertex record, in order: position, per used texture its coordinate
// and clamps, fog, grayscale, then the combiner inputs.
@{attr} vec4 aVtxPos;
@for(t in 0..2)
@if(o_textures[t])
@{attr} vec2 aTexCoord@{t};
@{out} vec2 vTexCoord@{t};
@{update_floats(2)}
@if(o_clamp[t][0]) @{update_floats(1)} @{attr} float aTexClampS@{t}; @{out} float vTexClampS@{t};
@if(o_clamp[t][1]) @{update_floats(1)} @{attr} float aTexClampT@{t}; @{out} float vTexClampT@{t};
@end
@end
@if(o_fog) @{update_floats(4)} @{attr} vec4 aFog; @{out} vec4 vFog;
@if(o_grayscale) @{update_floats(4)} @{attr} vec4 aGrayscaleColor; @{out} vec4 vGrayscale;
@for(i in 1..(o_inputs + 1)) @{update_floats(n_comp)} @{attr} vec@{n_comp} aInput@{i}; @{out} vec@{n_comp} vInput@{i};

void main() {
@for(t in 0..2)
@if(o_textures[t])
    vTexCoord@{t} = aTexCoord@{t};
@if(o_clamp[t][0]) vTexClampS@{t} = aTexClampS@{t};
@if(o_clamp[t][1]) vTexClampT@{t} = aTexClampT@{t};
@end
@end
@if(o_fog) vFog = aFog;
@if(o_grayscale) vGrayscale = aGrayscaleColor;
@for(i in 1..(o_inputs + 1)) vInput@{i} = aInput@{i};
    gl_Position = aVtxPos;
}

@else

@for(t in 0..2)
@if(o_textures[t])
@{attr} vec2 vTexCoord@{t};
@if(o_clamp[t][0]) @{attr} float vTexClampS@{t};
@if(o_clamp[t][1]) @{attr} float vTexClampT@{t};
@end
@end
@if(o_fog) @{attr} vec4 vFog;
@if(o_grayscale) @{attr} vec4 vGrayscale;
@for(i in 1..(o_inputs + 1)) @{attr} vec@{n_comp} vInput@{i};

// Units 0-5: the two tile textures, their masks and their blended replacements.
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uTexMask0;
uniform sampler2D uTexMask1;
uniform sampler2D uTexBlend0;
uniform sampler2D uTexBlend1;

uniform int frame_count;
uniform float noise_scale;
uniform float prim_depth;
// Per tile texture: its size, and FILTER_THREE_POINT (0) when it asked for
// linear filtering, which the three-point filter then does.
uniform int texture_width[2];
uniform int texture_height[2];
uniform int texture_filtering[2];

// A value from -1 to 1 that changes with the pixel and the frame.
float random(in vec3 value) {
    float r = dot(sin(value), vec3(12.9898, 78.233, 37.719));
    return fract(sin(r) * 143758.5453) * 2.0 - 1.0;
}

@if(o_three_point_filtering)
// The console's three-point filter: the nearest texel blended with its two
// neighbours across the texel square's diagonal, weighted by the distance.
vec4 filter3point(in sampler2D tex, in vec2 uv, in vec2 size) {
    vec2 offset = fract(uv * size - vec2(0.5));
    offset -= step(1.0, offset.x + offset.y);
    vec4 c0 = @{texture}(tex, uv - offset / size);
    vec4 c1 = @{texture}(tex, uv - vec2(offset.x - sign(offset.x), offset.y) / size);
    vec4 c2 = @{texture}(tex, uv - vec2(offset.x, offset.y - sign(offset.y)) / size);
    return c0 + abs(offset.x) * (c1 - c0) + abs(offset.y) * (c2 - c0);
}
@end

vec4 sampleTexture(in sampler2D tex, in vec2 uv, in int slot) {
@if(o_three_point_filtering)
    if (texture_filtering[slot] == @{FILTER_THREE_POINT}) {
        return filter3point(tex, uv, vec2(texture_width[slot], texture_height[slot]));
    }
@end
    return @{texture}(tex, uv);
}

void main() {
    vec4 texVal0 = vec4(0.0);
    vec4 texVal1 = vec4(0.0);
@for(t in 0..2)
@if(o_textures[t])
    vec2 uv@{t} = vTexCoord@{t};
@if(o_clamp[t][0]) uv@{t}.x = clamp(uv@{t}.x, 0.0, vTexClampS@{t});
@if(o_clamp[t][1]) uv@{t}.y = clamp(uv@{t}.y, 0.0, vTexClampT@{t});
    texVal@{t} = sampleTexture(uTex@{t}, uv@{t}, @{t});
@if(o_masks[t])
    // Inside the mask the blended replacement shows, or nothing without one.
    float maskAlpha@{t} = @{texture}(uTexMask@{t}, uv@{t}).a;
@if(o_blend[t])
    texVal@{t} = mix(texVal@{t}, @{texture}(uTexBlend@{t}, uv@{t}), maskAlpha@{t});
@else
    texVal@{t}.a *= 1.0 - maskAlpha@{t};
@end
@end
@end
@end

    // The combiner: cycle 2 sees the first cycle's result as "combined",
    // and its texel operands name the other texture.
    vec4 texel = vec4(0.0);
@for(c in 0..(if o_2cyc then 2 else 1))
@if(o_alpha && o_color_alpha_same[c])
    texel = @{append_formula(o_c[c], o_do_single[c][0], o_do_multiply[c][0], o_do_mix[c][0], 1, 0, 1, c == 0)};
@elseif(o_alpha)
    texel = vec4(@{append_formula(o_c[c], o_do_single[c][0], o_do_multiply[c][0], o_do_mix[c][0], 0, 0, 1, c == 0)}, @{append_formula(o_c[c], o_do_single[c][1], o_do_multiply[c][1], o_do_mix[c][1], 0, 1, 1, c == 0)});
@else
    texel = vec4(@{append_formula(o_c[c], o_do_single[c][0], o_do_multiply[c][0], o_do_mix[c][0], 0, 0, 0, c == 0)}, 1.0);
@end
@end

@if(o_texture_edge) if (texel.a > 0.19) texel.a = 1.0; else discard;
@if(o_alpha_threshold) if (texel.a < 8.0 / 256.0) discard;
@if(o_noise)
    // Dithered alpha: the pixel is drawn with a probability of its alpha.
    texel.a *= floor(clamp(((random(vec3(floor(gl_FragCoord.xy * noise_scale), float(frame_count))) + 1.0) / 2.0) + texel.a, 0.0, 1.0));
@end
@if(o_invisible) texel.a = 0.0;
@if(o_fog) texel.rgb = mix(texel.rgb, vFog.rgb, vFog.a);
@if(o_grayscale)
    float intensity = dot(texel.rgb, vec3(0.299, 0.587, 0.114));
    texel.rgb = mix(texel.rgb, intensity * vGrayscale.rgb, vGrayscale.a);
@end
    // The negative of everything before, fog included.
    texel.rgb = vec3(1.0) - texel.rgb;
@if(!o_alpha) texel.a = 1.0;
@if(srgb_mode)
    // The sRGB mode writes gamma-encoded colour.
    texel.rgb = pow(texel.rgb, vec3(1.0 / 2.2));
@end
@if(o_prim_depth) gl_FragDepth = prim_depth;
    @{vOutColor} = texel;
}

@end
