/*
 * Loads the main pass's six shader stages and builds its five pipelines from them: depth pre-pass,
 * opaque, layered, blended and background. They share one layout, one pair of colour formats, a
 * depth format and a sample count, so they can be used within the same rendering. The stages are
 * picked by position in shaderStages, so loading must come before pipeline creation. One create
 * info is edited step by step between creations, which makes the order of the blocks matter.
 */
#include "Renderer.h"

void Renderer::loadShaders()
{
    // The push order is a contract with createGraphicsPipeline: 0 is the shared vertex stage, 1
    // the plain fragment stage, 2 the layered one, 3 the pre-pass one, and 4 and 5 the background
    // pair. Clearing first keeps these indices right if loading is repeated.
    shaderStages.clear();
    shaderStages.push_back(
        createShaderStage(context.getDevice(), vk::ShaderStageFlagBits::eVertex, "shaders/vertex_shader.vert.spv"));
    shaderStages.push_back(
        createShaderStage(context.getDevice(), vk::ShaderStageFlagBits::eFragment, "shaders/fragment_shader.frag.spv"));
    shaderStages.push_back(createShaderStage(context.getDevice(), vk::ShaderStageFlagBits::eFragment,
                                             "shaders/fragment_layered.frag.spv"));
    shaderStages.push_back(
        createShaderStage(context.getDevice(), vk::ShaderStageFlagBits::eFragment, "shaders/depth_prepass.frag.spv"));
    shaderStages.push_back(
        createShaderStage(context.getDevice(), vk::ShaderStageFlagBits::eVertex, "shaders/background.vert.spv"));
    shaderStages.push_back(
        createShaderStage(context.getDevice(), vk::ShaderStageFlagBits::eFragment, "shaders/background.frag.spv"));
}

void Renderer::createGraphicsPipeline()
{
    // Position in the array is the set number in the shaders: scene 0, material 1, light 2.
    const std::array<vk::DescriptorSetLayout, 3> setLayouts = {*resourceManager.getSceneSetLayout(),
                                                               *resourceManager.getMaterialSetLayout(),
                                                               *resourceManager.getLightSetLayout()};
    pipelineLayout = vk::raii::PipelineLayout(context.getDevice(), vk::PipelineLayoutCreateInfo({}, setLayouts));

    const std::array<vk::PipelineShaderStageCreateInfo, 2> stages = {shaderStages[0].stageInfo,
                                                                     shaderStages[1].stageInfo};
    const std::array<vk::PipelineShaderStageCreateInfo, 2> layeredStages = {shaderStages[0].stageInfo,
                                                                            shaderStages[2].stageInfo};
    // The pre-pass uses the same vertex stage as the opaque pipelines, because their EQUAL depth
    // test needs matching depths from both passes.
    const std::array<vk::PipelineShaderStageCreateInfo, 2> prepassStages = {shaderStages[0].stageInfo,
                                                                            shaderStages[3].stageInfo};

    // One interleaved vertex buffer feeds locations 0 to 5. Colour is stored as 16-bit normalised
    // integers, so 65535 reaches the shader as 1.0; the other attributes are plain floats.
    const vk::VertexInputBindingDescription binding(0, sizeof(Vertex), vk::VertexInputRate::eVertex);
    const std::array<vk::VertexInputAttributeDescription, 6> attributes = {
        vk::VertexInputAttributeDescription(0, 0, vk::Format::eR32G32B32Sfloat, offsetof(Vertex, position)),
        vk::VertexInputAttributeDescription(1, 0, vk::Format::eR32G32B32Sfloat, offsetof(Vertex, normal)),
        vk::VertexInputAttributeDescription(2, 0, vk::Format::eR32G32Sfloat, offsetof(Vertex, texCoord)),
        vk::VertexInputAttributeDescription(3, 0, vk::Format::eR32G32B32A32Sfloat, offsetof(Vertex, tangent)),
        vk::VertexInputAttributeDescription(4, 0, vk::Format::eR32G32Sfloat, offsetof(Vertex, texCoord1)),
        vk::VertexInputAttributeDescription(5, 0, vk::Format::eR16G16B16A16Unorm, offsetof(Vertex, color)),
    };
    const vk::PipelineVertexInputStateCreateInfo vertexInput({}, binding, attributes);
    const vk::PipelineInputAssemblyStateCreateInfo inputAssembly({}, vk::PrimitiveTopology::eTriangleList, VK_FALSE);
    // The viewport and scissor pointers are null because both are dynamic: the command buffer must
    // set them before drawing.
    const vk::PipelineViewportStateCreateInfo viewport({}, 1, nullptr, 1, nullptr);
    // No face is culled: the fragment stages drop back faces of single-sided materials, so
    // double-sided ones share the same three draws.
    const vk::PipelineRasterizationStateCreateInfo rasterization(
        {}, VK_FALSE, VK_FALSE, vk::PolygonMode::eFill, vk::CullModeFlagBits::eNone, vk::FrontFace::eCounterClockwise,
        VK_FALSE, 0.0f, 0.0f, 0.0f, 1.0f);
    // The sample count must match the attachments rendered into. Sample shading is off, so the
    // fragment stage is not forced to run for every sample.
    const vk::PipelineMultisampleStateCreateInfo multisample({}, msaaSamples, VK_FALSE);
    const std::array<vk::DynamicState, 2> dynamicStates = {vk::DynamicState::eViewport, vk::DynamicState::eScissor};
    const vk::PipelineDynamicStateCreateInfo dynamic({}, dynamicStates);

    // Output 0 is the picture, output 1 the two-channel motion. Every blend state below therefore
    // needs two attachment entries, even where nothing is written.
    const std::array<vk::Format, 2> colorFormats = {finalTarget.getImageFormat(), vk::Format::eR16G16Sfloat};
    const vk::PipelineRenderingCreateInfo rendering(0, colorFormats, context.findDepthFormat(), vk::Format::eUndefined);

    using C = vk::ColorComponentFlagBits;
    const auto rgba = C::eR | C::eG | C::eB | C::eA;
    vk::PipelineColorBlendAttachmentState motionAttachment;
    motionAttachment.colorWriteMask = C::eR | C::eG;

    // Depth pre-pass: the opaque list's depth only, colour untouched.
    const std::array<vk::PipelineColorBlendAttachmentState, 2> noColorAttachments{};
    const vk::PipelineColorBlendStateCreateInfo noColor({}, VK_FALSE, vk::LogicOp::eCopy, noColorAttachments);
    const vk::PipelineDepthStencilStateCreateInfo prepassDepth({}, VK_TRUE, VK_TRUE, vk::CompareOp::eLess);
    vk::GraphicsPipelineCreateInfo info({}, prepassStages, &vertexInput, &inputAssembly, nullptr, &viewport,
                                        &rasterization, &multisample, &prepassDepth, &noColor, &dynamic,
                                        *pipelineLayout);
    // The create info holds pointers to these local states, so each must live until the last
    // pipeline using it is created.
    info.pNext = &rendering;
    prepassPipeline = vk::raii::Pipeline(context.getDevice(), nullptr, info);

    // Opaque: only the samples the pre-pass left in front pass, so each is shaded once; the
    // depth is already there.
    vk::PipelineColorBlendAttachmentState opaqueColor;
    opaqueColor.colorWriteMask = rgba;
    const std::array<vk::PipelineColorBlendAttachmentState, 2> opaqueAttachments = {opaqueColor, motionAttachment};
    const vk::PipelineColorBlendStateCreateInfo opaqueBlend({}, VK_FALSE, vk::LogicOp::eCopy, opaqueAttachments);
    // If the pre-pass left 0.4 at a sample, a surface at 0.4 passes and one behind it at 0.6
    // fails. Geometry absent from the pre-pass would generally fail too.
    const vk::PipelineDepthStencilStateCreateInfo opaqueDepth({}, VK_TRUE, VK_FALSE, vk::CompareOp::eEqual);
    info.setStages(stages);
    info.pDepthStencilState = &opaqueDepth;
    info.pColorBlendState = &opaqueBlend;
    opaquePipeline = vk::raii::Pipeline(context.getDevice(), nullptr, info);
    // Only the stages change, so layered surfaces keep the opaque depth test and must also be in
    // the pre-pass.
    info.setStages(layeredStages);
    layeredPipeline = vk::raii::Pipeline(context.getDevice(), nullptr, info);

    // Blended: depth tested but not written; straight alpha on the colour output, and the
    // coverage laid over what is there, so alpha stays 1 over any drawn surface or background.
    const vk::PipelineColorBlendAttachmentState blendedColor(
        VK_TRUE, vk::BlendFactor::eSrcAlpha, vk::BlendFactor::eOneMinusSrcAlpha, vk::BlendOp::eAdd,
        vk::BlendFactor::eOne, vk::BlendFactor::eOneMinusSrcAlpha, vk::BlendOp::eAdd, rgba);
    // Motion is overwritten rather than blended, so the last blended surface drawn at a sample
    // decides its motion.
    const std::array<vk::PipelineColorBlendAttachmentState, 2> blendedAttachments = {blendedColor, motionAttachment};
    const vk::PipelineColorBlendStateCreateInfo blendedBlend({}, VK_FALSE, vk::LogicOp::eCopy, blendedAttachments);
    // Without depth writes, blended surfaces do not hide one another, so the result depends on
    // their draw order.
    const vk::PipelineDepthStencilStateCreateInfo blendedDepth({}, VK_TRUE, VK_FALSE, vk::CompareOp::eLessOrEqual);
    // The blended list holds transmissive surfaces, and few plain ones: one shader for all.
    info.pDepthStencilState = &blendedDepth;
    // The stages are not set here: the info still holds layeredStages from the pipeline above, so
    // moving this block would change its shader.
    info.pColorBlendState = &blendedBlend;
    blendedPipeline = vk::raii::Pipeline(context.getDevice(), nullptr, info);

    // Background: one triangle on the far plane, after the opaque list and before the blended
    // one, which may cover it. Only samples no surface reached (still at the cleared 1) pass.
    const std::array<vk::PipelineShaderStageCreateInfo, 2> backgroundStages = {shaderStages[4].stageInfo,
                                                                               shaderStages[5].stageInfo};
    // The background takes no vertex buffer, but the pipeline still needs a vertex input state,
    // hence an empty one.
    const vk::PipelineVertexInputStateCreateInfo noVertices;
    // The far plane's depth of 1 equals the cleared value, so the test must accept equality; LESS
    // would reject the whole background. Over a surface at 0.7 it fails.
    const vk::PipelineDepthStencilStateCreateInfo backgroundDepth({}, VK_TRUE, VK_FALSE, vk::CompareOp::eLessOrEqual);
    info.setStages(backgroundStages);
    info.pVertexInputState = &noVertices;
    info.pDepthStencilState = &backgroundDepth;
    // The opaque blend state replaces colour and motion outright. It has to be set again because
    // the info still points at the blended one.
    info.pColorBlendState = &opaqueBlend;
    backgroundPipeline = vk::raii::Pipeline(context.getDevice(), nullptr, info);
}
