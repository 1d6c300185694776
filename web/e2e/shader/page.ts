// Test page script: puts the shader host and the flow-ink shader on the window, so a browser test
// can mount them in a page of the development host. Bundled by e2e/shader/bundle.ts only.
import { ShaderHost } from '../../src/lib/shaderHost';
import { FLOW_INK, FLOW_INK_PARAMS } from '../../src/ui/flowInkShader';

(window as unknown as { __shader: unknown }).__shader = { ShaderHost, FLOW_INK, FLOW_INK_PARAMS };
