#pragma once
// What the user reads for each reason of a package error, in Chinese and in
// English: X(reason, chinese, english). "{1}", "{2}", ... stand for the
// error's arguments (error.h lists them per reason) and "{detail}" for its
// technical detail; both languages name the same ones. A text is a sentence
// of ours that says what happened: a library's or the system's words (in
// English, and often meaningless to a user, such as FFmpeg's "Invalid
// argument") come only after it, where they help, and go to the log always.
// enginesModuleUnavailable is the one exception: its "{detail}" is the
// module's fault as L10n::moduleFault words it (error_text.cpp), never the
// error's detail, which holds the path and the loader's English.
// clang-format off
#define LODRA_ERROR_TEXTS(X) \
    X(unknown, "出错了：{detail}", "Something went wrong: {detail}") \
    X(fileSystem, "文件操作失败：{detail}", "A file operation failed: {detail}") \
    X(diskFull, "磁盘已满，无法写入“{1}”", "The disk is full: “{1}” could not be written") \
    X(notAuthorized, "没有使用麦克风或语音识别的权限", "No permission to use the microphone or speech recognition") \
    X(unavailable, "语音识别暂不可用", "Speech recognition is not available") \
    X(enginesModuleUnavailable, "无法加载 Lodra 的引擎组件（{detail}），语音识别不可用；重新安装 Lodra 应可解决", "Lodra's engine components could not be loaded ({detail}), so speech recognition is unavailable; reinstalling Lodra should fix this") \
    X(systemRecognizerInvalidConfig, "系统语音识别器创建失败（配置无效）", "System Speech recognizer could not be created (invalid configuration)") \
    X(systemRecognizerModelMissing, "系统语音识别器创建失败（模型文件缺失或损坏？）", "System Speech recognizer could not be created (model files missing or damaged?)") \
    X(systemRecognizerGrammarFailed, "系统语音识别器无法加载语法", "System Speech recognizer could not load its grammar") \
    X(systemRecognitionStartFailed, "系统语音识别失败：无法开始新的语句", "System Speech recognition failed: cannot start a new utterance") \
    X(systemRecognitionProcessFailed, "系统语音识别失败：无法处理音频", "System Speech recognition failed: cannot process the audio") \
    X(systemRecognitionEndFailed, "系统语音识别失败：无法结束语句", "System Speech recognition failed: cannot finish the utterance") \
    X(micAlreadyStarted, "录音已经开始过，不能再次开始", "Recording has already started and cannot start again") \
    X(micClientFailed, "无法开始录音：音频客户端启动失败", "Cannot start recording: the audio client failed to start") \
    X(micServerUnreachable, "无法连接音频服务器：{detail}", "Cannot connect to the sound server: {detail}") \
    X(micStartFailed, "无法开始录音：{detail}", "Cannot start recording: {detail}") \
    X(micNoDevice, "没有可用的录音设备", "No recording device is available") \
    X(micDeviceNotFound, "找不到录音设备“{1}”", "Recording device “{1}” not found") \
    X(micConnectionLost, "录音中断：与音频服务器的连接断开（{detail}）", "Recording stopped: the connection to the sound server was lost ({detail})") \
    X(micInterrupted, "录音中断：{detail}", "Recording stopped: {detail}") \
    X(fileCannotOpen, "无法打开“{1}”（{detail}）", "Cannot open “{1}” ({detail})") \
    X(fileNotMedia, "“{1}”不是音频或视频文件", "“{1}” is not an audio or video file") \
    X(fileCannotRead, "读取“{1}”时出错（{detail}）", "Cannot read “{1}” ({detail})") \
    X(fileNoAudioTrack, "“{1}”没有音轨", "“{1}” has no audio track") \
    X(fileCannotDecode, "无法解码“{1}”的音频：格式不受支持，或文件已损坏", "Cannot decode the audio of “{1}”: its format is not supported, or the file is damaged") \
    X(fileTruncated, "“{1}”已损坏或被截断：只读出了 {3} 中的 {2}", "“{1}” is damaged or truncated: only {2} of {3} could be read") \
    X(fileEmpty, "“{1}”是空的，里面没有声音", "“{1}” is empty: there is no sound in it") \
    X(fileImplausibleRate, "“{1}”声称采样率为 {2} Hz，不像真实的音频，无法读取", "“{1}” claims a sample rate of {2} Hz, which no real audio has; it cannot be read") \
    X(fileUnknownFormat, "“{1}”无法作为音频或视频读取：文件可能已损坏，或者并不是音视频文件", "“{1}” cannot be read as audio or video: it may be damaged, or another kind of file") \
    X(fileMissing, "找不到“{1}”：它可能已被移动或删除", "“{1}” is no longer there: it may have been moved or deleted") \
    X(fileNoPermission, "没有读取“{1}”的权限", "No permission to read “{1}”") \
    X(audioConverterFailed, "无法转换音频", "Cannot convert the audio") \
    X(unsupportedSampleRate, "音频采样率为 {1} Hz，识别引擎只接受 16000 Hz 单声道音频", "The audio is at {1} Hz; the recognizer only takes 16000 Hz mono audio") \
    X(audioTooLong, "音频过长：Whisper 一次最多转写约 37 小时的录音", "The audio is too long: Whisper transcribes at most about 37 hours at a time") \
    X(modelFileMissing, "模型文件缺失：{detail}", "Model file missing: {detail}") \
    X(modelFileUnreadable, "模型文件无法读取：{detail}", "Model file cannot be read: {detail}") \
    X(modelFileDamaged, "模型文件已损坏：{detail}", "Model file is damaged: {detail}") \
    X(modelFileInvalid, "模型文件不可用：{detail}", "Model file cannot be used: {detail}") \
    X(recognizerCreationFailed, "sherpa-onnx recognizer 创建失败（模型文件缺失或损坏？）: {detail}", "sherpa-onnx recognizer could not be created (model files missing or damaged?): {detail}") \
    X(punctuatorCreationFailed, "标点模型创建失败（模型文件缺失或损坏？）: {detail}", "Punctuation model could not be created (model file missing or damaged?): {detail}") \
    X(diarizerCreationFailed, "说话人分离创建失败（模型文件缺失或损坏？）: {detail}", "Speaker separation could not be created (model files missing or damaged?): {detail}") \
    X(unrecognizedModelFolder, "无法识别 sherpa-onnx 模型目录: {detail}", "Unrecognized sherpa-onnx model folder: {detail}") \
    X(recognizerDecodeFailed, "识别失败（模型运行出错）: {detail}", "Recognition failed (the model ran into an error): {detail}") \
    X(diarizerFailed, "说话人分离失败（模型运行出错）: {detail}", "Speaker separation failed (the model ran into an error): {detail}") \
    X(whisperModelMissing, "找不到 Whisper 模型文件：{detail}", "Whisper model file not found: {detail}") \
    X(whisperModelUnreadable, "无法读取 Whisper 模型文件：{detail}", "Cannot read the Whisper model file: {detail}") \
    X(whisperModelDamaged, "Whisper 模型文件已损坏或不完整：{detail}", "The Whisper model file is damaged or incomplete: {detail}") \
    X(whisperModelLoadFailed, "Whisper 模型加载失败：{detail}", "The Whisper model failed to load: {detail}") \
    X(whisperFolderMissing, "找不到 Whisper 模型文件夹：{detail}", "Whisper model folder not found: {detail}") \
    X(whisperFolderUnreadable, "无法读取 Whisper 模型文件夹：{detail}", "Cannot read the Whisper model folder: {detail}") \
    X(whisperFolderEmpty, "Whisper 模型文件夹中没有 ggml-*.bin 模型文件：{detail}", "The Whisper model folder holds no ggml-*.bin model file: {detail}") \
    X(whisperFolderAmbiguous, "Whisper 模型文件夹中有多个 ggml-*.bin 文件，无法确定使用哪一个：{detail}", "The Whisper model folder holds several ggml-*.bin files; which to use is unclear: {detail}") \
    X(whisperModelNotDownloaded, "Whisper 模型“{1}”没有本地文件夹：请先在模型库中下载它", "The Whisper model “{1}” has no local folder: download it in the model library first") \
    X(whisperNoModelFolder, "没有指定 Whisper 模型文件夹", "No Whisper model folder was given") \
    X(whisperStateFailed, "无法创建 Whisper 解码状态（内存不足？）", "Cannot create the Whisper decoding state (out of memory?)") \
    X(whisperDecodeFailed, "Whisper 解码失败（{detail}）", "Whisper decoding failed ({detail})") \
    X(whisperNoCpuBackend, "Whisper 无法在这台电脑的处理器上运行（{detail}）", "Whisper cannot run on this computer's processor ({detail})") \
    X(decodeWatchdog, "decode watchdog: 解码 {1} s 未返回（CPU/模型卡死）", "decode watchdog: no result after {1} s (CPU or model stuck)") \
    X(httpCannotConnect, "无法连接服务器: {detail}", "Cannot connect to the server: {detail}") \
    X(httpTimedOut, "网络请求超时: {detail}", "The network request timed out: {detail}") \
    X(httpTooManyRedirects, "重定向次数过多: {detail}", "Too many redirects: {detail}") \
    X(httpInterrupted, "连接中断，数据不完整: {detail}", "The connection broke off, the data is incomplete: {detail}") \
    X(httpBodyTooLarge, "服务器返回的数据过大: {detail}", "The server sent too much data: {detail}") \
    X(httpInsecureRedirect, "已拒绝从加密连接转到未加密连接: {detail}", "Refused to leave an encrypted connection for an unencrypted one: {detail}") \
    X(httpOther, "网络错误: {detail}", "Network error: {detail}") \
    X(downloadVariantNotFound, "仓库中找不到模型变体: {1}", "Model variant not found in the repository: {1}") \
    X(downloadHttpStatus, "下载失败 [{1}]: {2}", "Download failed [{1}]: {2}") \
    X(downloadSizeMismatch, "文件大小不符: {1}（预期 {2}，实际 {3}）", "File size mismatch: {1} (expected {2}, got {3})") \
    X(downloadAllSourcesUnreachable, "所有下载源均不可达，请检查网络连接后重试", "No download source can be reached — check your network connection and retry") \
    X(downloadInvalidListing, "文件清单无法解析 [{1}]: {detail}", "The file listing cannot be read [{1}]: {detail}") \
    X(downloadUnsafeFilePath, "文件清单含有不安全的路径: {1}", "The file listing holds an unsafe path: {1}") \
    X(downloadRangeMismatch, "续传位置不符: {1}（请求自 {2}，返回自 {3}）", "Resume position mismatch: {1} (asked from {2}, answered from {3})") \
    X(downloadHashMismatch, "文件校验失败: {1}（内容与下载源给出的校验值不符）", "File check failed: {1} (its content does not match the checksum its source gave)") \
    X(downloadTooManyFiles, "文件清单过长 [{1}]: 超过 {2} 个文件（共 {3} 项）", "The file listing is too long [{1}]: more than {2} files ({3} entries)") \
    X(downloadTooLarge, "下载超出预期大小: {1}（上限 {2} 字节，实际 {3} 字节）", "The download is larger than expected: {1} (limit {2} bytes, got {3})") \
    X(downloadInsufficientSpace, "磁盘空间不足: 需要 {1} 字节，可用 {2} 字节", "Not enough disk space: {1} bytes needed, {2} bytes free") \
    X(downloadNotTheFile, "下载源返回的不是文件: {1}（{detail}）", "The source sent something other than the file: {1} ({detail})") \
    X(downloaderMissing, "没有可用的模型下载器", "No model downloader is available") \
    X(modelNotInCatalog, "模型“{1}”不在模型目录中", "The model “{1}” is not in the catalog") \
    X(modelIsBundled, "模型“{1}”随应用附带，不能卸载", "The model “{1}” ships with the app and cannot be removed") \
    X(modelNotInstalled, "模型“{1}”尚未安装", "The model “{1}” is not installed") \
    X(modelInstallFailed, "模型安装失败：{detail}", "The model could not be installed: {detail}") \
    X(modelTrialDecodeFailed, "模型试运行解码失败：{detail}", "The model failed to decode in its trial run: {detail}") \
    X(modelDownloadEmpty, "下载完成但没有得到模型文件", "The download finished without any model files") \
    X(modelTrialNoResult, "模型试运行没有给出应有的结果：{detail}", "The model did not give the result it should in its trial run: {detail}")
// clang-format on
