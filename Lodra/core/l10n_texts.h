#pragma once
// Every plain text of the interface, in declaration order, with its Chinese
// and its English wording: X(field, chinese, english). The version texts and
// the formatters are members of L10n itself (l10n.h).
// clang-format off
#define LODRA_L10N_TEXTS(X) \
    X(navLive, "实时转录", "Live transcription") \
    X(navFiles, "文件转录", "File transcription") \
    X(navSettings, "设置", "Settings") \
    X(recentsHeader, "最近记录", "Recent") \
    X(historyHeader, "历史记录", "History") \
    X(readyTitle, "准备就绪", "Ready") \
    X(readySub, "音频全程本机处理，不上传", "Audio never leaves this computer") \
    /* In its place when the engines cannot be loaded (the reason follows on the card). */ \
    X(liveCannotStart, "实时转录无法开始", "Live transcription cannot start") \
    X(kbdStartLabel, "开始", "to start") \
    X(historyEmpty, "还没有转录记录 · 点「开始转录」录下第一段", "No transcripts yet — press Start transcribing to record your first one") \
    /* In its place while the live sessions a crash cut short are being recovered (not listed yet). */ \
    X(historyRecovering, "正在恢复上次中断的实时转录，完成后会出现在转录记录中", "Recovering live transcription that was cut short — it shows up among your transcripts when done") \
    X(viewAll, "查看全部", "View all") \
    X(searchPlaceholder, "搜索标题或内容", "Search title or content") \
    X(filterAll, "全部", "All") \
    X(filterLive, "实时", "Live") \
    X(filterFile, "文件", "Files") \
    X(noMatches, "没有匹配的记录", "No matching records") \
    X(greetMorning, "早上好", "Morning") \
    X(greetAfternoon, "下午好", "Afternoon") \
    X(greetEvening, "晚上好", "Evening") \
    X(greetGuest, "欢迎回来", "welcome back") \
    X(qaFile, "转录文件", "Transcribe files") \
    X(qaHistory, "查看记录", "View history") \
    X(today, "今天", "Today") \
    X(yesterday, "昨天", "Yesterday") \
    X(emptyTitle, "准备好了，随时开始", "Ready when you are") \
    X(emptyBody, "点按下方按钮开始实时转录。音频全程在本机处理，不联网、不上传。", "Press the button below to start live transcription. Audio is processed on this computer — never uploaded.") \
    X(chipOffline, "离线处理", "On-device") \
    X(chipLatency, "延迟 < 0.3 秒", "Latency < 0.3 s") \
    X(chipLangs, "中英混说", "Mandarin + English") \
    X(listening, "正在聆听…", "Listening…") \
    X(transcribing, "转录中…", "Transcribing…") \
    X(srcHeader, "音频来源", "Audio source") \
    X(srcMic, "本机麦克风", "Computer microphone") \
    X(srcSys, "系统音频", "System audio") \
    X(srcBuiltIn, "内建", "Built-in") \
    X(srcBt, "蓝牙", "Bluetooth") \
    X(srcSysSub, "录制本机播放的声音", "This computer's playback") \
    X(start, "开始转录", "Start transcribing") \
    X(stop, "停止转录", "Stop") \
    X(markBtn, "标记", "Mark") \
    X(exportBtn, "导出记录", "Export") \
    X(markLabel, "标记", "Mark") \
    X(pause, "暂停", "Pause") \
    X(resume, "继续", "Resume") \
    X(pausedLabel, "已暂停", "Paused") \
    X(dropLead, "拖入音频或视频文件，", "Drop audio or video files, ") \
    X(dropBrowse, "或浏览本机文件", "or browse this computer") \
    X(dropMeta, "MP3 · WAV · M4A · MP4 · MOV，单个最长 4 小时 · 本地处理，不上传", "MP3 · WAV · M4A · MP4 · MOV, up to 4 hours each · Processed locally, never uploaded") \
    X(queueHeader, "队列", "Queue") \
    X(addFiles, "添加文件", "Add files") \
    X(tagQueued, "排队中", "Queued") \
    X(tagDone, "已完成", "Done") \
    X(tagRecordDeleted, "记录已删除", "Transcript deleted") \
    X(view, "查看", "Open") \
    X(expSrt, "导出 SRT", "Export SRT") \
    X(cancelJob, "取消转录", "Cancel transcription") \
    X(modelsBanner, "所有模型均存储并运行在本机，下载后即可完全离线使用。", "All models are stored and run on this computer — fully offline after download.") \
    X(speed, "速度", "Speed") \
    X(acc, "精度", "Accuracy") \
    X(tagInstalled, "已安装", "Installed") \
    X(download, "下载", "Download") \
    X(tagBuiltIn, "自带", "Built-in") \
    X(tagSystem, "系统", "System") \
    X(uninstall, "卸载", "Remove") \
    X(cancelDownload, "取消下载", "Cancel download") \
    X(deleteBtn, "删除", "Delete") \
    X(cancelBtn, "取消", "Cancel") \
    X(deleteConfirmTitle, "删除这条转录记录？", "Delete this transcript?") \
    X(deleteConfirmBody, "删除后无法恢复。", "This cannot be undone.") \
    X(back, "返回", "Back") \
    X(copyAll, "复制全文", "Copy all") \
    X(expTxt, "导出 TXT", "Export TXT") \
    X(setGeneral, "通用", "General") \
    X(setTranscription, "转录", "Transcription") \
    X(setModels, "模型", "Models") \
    X(setLiveModel, "实时转录模型", "Live model") \
    X(setFileModel, "文件转录模型", "File model") \
    X(tagLive, "实时", "Live") \
    X(tagFile, "文件", "Files") \
    X(tagRecommended, "推荐", "Recommended") \
    X(tagExperimental, "实验", "Experimental") \
    X(experimentalNotSelectable, "实验模型 · 引擎接入中，暂不可选", "Experimental · engine not wired up yet") \
    X(setLang, "界面语言", "Interface language") \
    X(setLangDesc, "菜单与界面文案的显示语言", "Language for menus and UI text") \
    X(setOutput, "保存位置", "Save location") \
    X(setOutputDesc, "转录结果与导出文件的默认目录", "Default folder for transcripts and exports") \
    X(setChange, "更改…", "Change…") \
    X(setNotify, "完成后通知", "Notify when done") \
    X(setNotifyDesc, "批量转录完成时发送系统通知", "Send a system notification when batch jobs finish") \
    X(setPunct, "智能标点", "Smart punctuation") \
    X(setPunctDesc, "自动补全标点与分句（Whisper/SenseVoice 天生带标点）", "Add punctuation automatically (Whisper/SenseVoice punctuate natively)") \
    X(setDiar, "说话人分离", "Speaker separation") \
    X(setDiarDesc, "转录完成后自动区分说话人（实时与文件均支持，首次使用时下载一次组件，约 45 MB）", "Label speakers after transcription — live and files (its components download once, ~45 MB)") \
    X(setFloat, "悬浮字幕窗", "Floating captions") \
    X(setFloatDesc, "实时转录时在屏幕上方显示字幕条", "Show a caption bar on screen during live transcription") \
    X(setDictSection, "快捷听写", "Quick dictation") \
    X(setDictEnable, "全局快捷键听写", "Global hotkey dictation") \
    X(setDictEnableDesc, "无需打开窗口：在任何应用里按快捷键开始录音，再按一下停止，结果自动复制并粘贴到光标处", "No window needed: press the hotkey in any app to record, press again to stop — the result is copied and pasted at your cursor") \
    X(setDictHotkey, "听写快捷键", "Dictation hotkey") \
    X(setDictHotkeyDesc, "支持组合键，也支持单个修饰键（如右 Ctrl）", "A combo, or a single modifier key (e.g. right Ctrl)") \
    X(setDictHotkeyPrompt, "按下新快捷键…", "Press new hotkey…") \
    X(setDictStyle, "指示点样式", "Indicator style") \
    X(setDictStyleDesc, "听写时屏幕下方指示点的外观", "Appearance of the on-screen dictation dot") \
    X(dictStyleClassic, "经典", "Classic") \
    X(dictStylePulse, "灵动", "Nova") \
    X(setDictRetention, "历史保留时长", "History retention") \
    X(setDictRetentionDesc, "超过时限的听写记录自动删除，不影响实时与文件转录", "Dictations older than this are deleted automatically; live and file transcripts are unaffected") \
    X(dictAllTime, "全部时间", "All time") \
    X(clearBtn, "清除", "Clear") \
    X(setDictPerm, "需要键盘控制权限", "Keyboard control required") \
    X(setDictPermDesc, "监听全局快捷键与自动粘贴需要 X11 会话（XInput2 与 XTest）", "The hotkey and automatic paste need an X11 session (XInput2 and XTest)") \
    X(setDictPermBtn, "打开系统设置", "Open system settings") \
    X(dictationFile, "快捷听写", "Quick dictation") \
    X(toastDictBusy, "正在实时转录，快捷听写暂不可用", "Live transcription in progress — dictation unavailable") \
    X(navDictation, "快捷听写", "Quick dictation") \
    X(dictSearchPlaceholder, "搜索听写内容", "Search dictations") \
    X(dictNoMatches, "没有匹配的听写", "No matching dictations") \
    X(copyBtn, "复制", "Copy") \
    X(toastCopied, "已复制全文", "Copied to clipboard") \
    X(toastCopyFail, "复制失败，请手动选择文本", "Copy failed — select the text manually") \
    X(toastTxt, "已导出 TXT", "Exported as TXT") \
    X(toastSrt, "已导出 SRT", "Exported as SRT") \
    X(toastExportFailed, "导出失败，请检查保存位置后重试", "Export failed — check the save location and retry") \
    /* The lead of a failed save; L10n::saveFailed adds why, by its cause. */ \
    X(toastSaveFailed, "记录保存失败", "Could not save the transcript") \
    X(toastDeleteFailed, "删除失败，请检查记录文件夹的权限", "Could not delete — check the Records folder's permissions") \
    X(jobNothingRecognized, "没有识别出任何文字", "No speech was recognized") \
    X(jobSaveAgain, "重新保存", "Save again") \
    X(toastDemo, "演示原型：此操作暂不可用", "Prototype: this action is not available yet") \
    X(fileFallback, "转录记录", "Transcript") \
    X(liveFile, "实时转录", "Live transcript") \
    X(setAccount, "账号", "Account") \
    X(accSignedOutTitle, "未登录", "Not signed in") \
    X(accSignedOutDesc, "登录后即可使用你的账号", "Sign in to use Lodra with your account") \
    X(accSignIn, "登录", "Sign in") \
    X(accSignOut, "退出登录", "Sign out") \
    X(loginTitle, "登录 Lodra", "Sign in to Lodra") \
    X(loginSubtitle, "使用 Google 或 Apple 账号登录", "Use your Google or Apple account") \
    X(loginGoogle, "通过 Google 登录", "Sign in with Google") \
    X(loginCancel, "以后再说", "Not now") \
    X(loginGoogleUnconfigured, "Google 登录尚未配置（缺 client ID）", "Google sign-in isn't configured yet (missing client ID)") \
    X(toastSignedOut, "已退出登录", "Signed out") \
    X(toastLoginFailed, "登录失败，请重试", "Sign-in failed — please try again") \
    X(loginFootnote, "登录只用于识别账号，音频与转录仍留在本机", "Sign-in only identifies you; audio and transcripts stay on this computer") \
    X(obWelcomeTitle, "欢迎使用 Lodra", "Welcome to Lodra") \
    X(obWelcomeSub, "全程本地识别，之后随时可换", "Runs entirely on this computer — switch anytime") \
    X(obDownloadStart, "下载并开始使用", "Download & start") \
    X(obStartNow, "开始使用", "Start") \
    X(obSkipDownload, "跳过下载，先用系统内置引擎", "Skip download — use the built-in engine for now") \
    X(obNoDownload, "无需下载", "No download") \
    X(obPermTitle, "按住说话，再按生成文本", "Press to talk, press again for text") \
    X(obPermSub, "文字直达光标处 · 授权一次即可", "Text lands at your cursor · one-time setup") \
    X(obMic, "麦克风", "Microphone") \
    X(obMicDesc, "录制语音 · 全程本机识别", "Records your voice · on-device only") \
    X(obMicMissing, "音频服务里还没有麦克风 · 请连接麦克风，或在声音设置中启用", "The audio server has no microphone yet · plug one in or enable it in sound settings") \
    X(obMicSettings, "声音设置", "Sound settings") \
    X(obGranted, "已授权", "Granted") \
    X(obAllow, "允许访问", "Allow") \
    X(obAx, "键盘控制", "Keyboard control") \
    X(obAxDesc, "监听快捷键 · 自动粘贴结果", "Global hotkey · pastes at your cursor") \
    X(obAxHint, "在列表中打开 Lodra 开关 · 回来自动继续", "Enable Lodra in the list · auto-continues") \
    X(obLater, "稍后再说", "Later") \
    X(obPermNote, "不授权也能在主窗口转录", "Live transcription works without these") \
    X(obLoginNote, "登录后即可开始使用", "Sign in to get started") \
    X(obDownloading, "后台下载中", "downloading in background") \
    X(obModelTitle, "选一个识别引擎", "Pick a recognition engine") \
    X(gateTagline, "说话，不要打字", "Speak, don't type") \
    X(gateGoogle, "使用 Google 继续", "Continue with Google") \
    X(gateApple, "使用 Apple 继续", "Continue with Apple") \
    X(gateBrowserWait, "已在浏览器打开登录页，完成后自动回到这里…", "Sign-in opened in your browser — we'll continue automatically…") \
    X(gateWaitTitle, "在浏览器中继续", "Continue in your browser") \
    X(gateWaitSub, "已打开授权页，完成后会自动回到这里", "We opened the sign-in page — you'll return here automatically") \
    X(gateWaitReopen, "重新打开浏览器", "Reopen browser") \
    X(gateBrowserDone, "已回到 Lodra，可以关闭此页面。", "You're back in Lodra — you can close this page.") \
    X(accSignInUnavailable, "此版本未设置登录", "Sign-in is not set up in this build") \
    X(gateTermsLead, "登录即表示您同意", "By signing in you agree to the") \
    X(gateTermsService, "服务条款", "Terms of Service") \
    X(gateTermsAnd, "和", "and") \
    X(gateTermsPrivacy, "隐私政策", "Privacy Policy") \
    X(toastAxNeeded, "快捷听写需要键盘控制权限（X11 会话）", "Quick dictation needs keyboard control (an X11 session)") \
    X(gateFeat1Desc, "在任何应用按 右 Ctrl，文字直达光标处。", "Press right Ctrl in any app — text at your cursor.") \
    X(gateFeat2Title, "全程本地识别", "Fully on-device") \
    X(gateFeat2Desc, "音频与转录不离开你的电脑。", "Audio and transcripts never leave your computer.") \
    X(doneSuffix, " · 已完成", " · Done") \
    X(tagFailed, "失败", "Failed") \
    X(toastMicDenied, "无法访问麦克风，请在系统设置中授权", "Microphone access denied — enable it in system settings") \
    X(toastMicMissing, "没有找到麦克风，请连接麦克风或在声音设置中启用", "No microphone found — plug one in or turn it on in sound settings") \
    X(srcNone, "没有麦克风", "No microphone") \
    X(srcUnavailable, "设备列表不可用", "Device list unavailable") \
    X(toastModelMissing, "实时转录模型未安装", "Live transcription model is not installed") \
    X(updNew, "新版本", "New version") \
    X(updAction, "更新", "Update") \
    X(updDownloading, "正在下载", "Downloading") \
    X(updReadyShort, "更新已就绪", "Update ready") \
    X(updRestart, "重启", "Restart") \
    X(updCheck, "检查更新", "Check for Updates") \
    X(updUpToDate, "已是最新版本", "You're up to date") \
    X(updCheckFailed, "检查更新失败，请稍后重试", "Update check failed — try again later") \
    X(updDialogTitle, "Lodra 有新版本可用", "A new version of Lodra is available") \
    X(updInstalledVersion, "当前版本", "You have") \
    X(updReleaseNotes, "更新内容", "Release notes") \
    X(updNoNotes, "这个版本没有附带更新说明", "This version comes without release notes") \
    X(updInstall, "安装更新", "Install Update") \
    X(updSkip, "跳过此版本", "Skip This Version") \
    X(updLater, "稍后提醒", "Remind Me Later") \
    X(updMessageTitle, "软件更新", "Software Update") \
    X(updOk, "好", "OK") \
    X(updErrNotConfigured, "此版本未设置软件更新", "Updates are not set up in this build") \
    X(updErrInsecure, "更新地址不是 HTTPS，已拒绝连接", "The update address is not HTTPS; it was refused") \
    X(updErrNetwork, "无法连接更新服务器，请稍后重试", "Could not reach the update server — try again later") \
    X(updErrFeed, "更新信息无法读取", "The update information could not be read") \
    X(updErrDownload, "更新下载不完整或大小不符，已丢弃", "The update download was incomplete or the wrong size; it was discarded") \
    X(updErrSignature, "更新包的签名无效，未安装", "The update's signature is not valid; it was not installed") \
    X(updErrArchive, "更新包已损坏或含有不安全的内容，未安装", "The update package is damaged or unsafe; it was not installed") \
    X(updErrNotInstalled, "当前运行的 Lodra 不是安装版，无法自动更新", "This copy of Lodra was not installed from a package and cannot update itself") \
    X(updErrFileSystem, "无法写入 Lodra 的安装目录", "The update could not be written to Lodra's folder") \
    X(modelTrialTimedOut, "模型试运行超时，未加载", "The model's trial run timed out; it was not loaded") \
    X(trayOpen, "打开 Lodra", "Open Lodra") \
    X(trayQuit, "退出 Lodra", "Quit Lodra") \
    X(closeAskTitle, "关闭窗口后让 Lodra 在后台继续运行？", "Keep Lodra running after its window closes?") \
    X(closeAskBody, "在后台运行时，听写快捷键仍然可用；再次打开 Lodra 即可回到窗口，在窗口中按 Ctrl+Q 退出。Lodra 会记住你的选择。", "In the background the dictation hotkey keeps working; open Lodra again to bring its window back, and press Ctrl+Q in the window to quit. Lodra remembers your answer.") \
    X(closeKeepRunning, "在后台运行", "Keep running") \
    X(dlgAddFilesTitle, "添加音频或视频文件", "Add audio or video files") \
    X(dlgMediaFilter, "音频和视频文件", "Audio and video files") \
    X(dlgAdd, "添加", "Add") \
    X(dlgExportTxtTitle, "导出文本", "Export text") \
    X(dlgExportSrtTitle, "导出 SRT 字幕", "Export SRT subtitles") \
    X(dlgTextFilter, "文本文件", "Text files") \
    X(dlgSrtFilter, "SRT 字幕", "SRT subtitles") \
    X(dlgSave, "保存", "Save") \
    X(dlgOutputFolderTitle, "选择输出文件夹", "Choose the output folder") \
    X(toastDiarPreparing, "正在下载说话人分离组件（约 45 MB，只需一次），完成后自动生效", "Downloading speaker separation (~45 MB, once) — active once ready") \
    X(toastDiarUnavailable, "说话人分离组件（约 45 MB）暂时无法下载，转录先不区分说话人；下次启动 Lodra 时会自动重试", "Speaker separation (~45 MB) could not be downloaded — transcripts go without speakers for now; Lodra tries again at its next start") \
    X(toastPunctPreparing, "正在下载智能标点组件（约 294 MB），完成后自动生效", "Downloading punctuation model (~294 MB) — active once ready") \
    X(setSaveAudio, "保存录音音频", "Keep recording audio") \
    X(setSaveAudioDesc, "实时录音随记录保存在本机（约 20 MB/小时），详情页可回放", "Live recordings are stored on this computer (~20 MB/hour) for playback") \
    X(keySideLeft, "左", "L") \
    X(keySideRight, "右", "R") \
    X(axIssueWayland, "当前是 Wayland 会话，应用无法监听全局快捷键或代为粘贴。请注销，在登录界面选择 X11（Xorg）会话后重新登录", "This is a Wayland session: apps cannot watch global hotkeys or paste for you. Log out and pick an X11 (Xorg) session at the login screen") \
    X(axIssueNoDisplay, "没有连接到 X11 显示服务，全局快捷键不可用。请在 X11 桌面会话中启动 Lodra", "No X11 display: global hotkeys are unavailable. Start Lodra from an X11 desktop session") \
    X(axIssueNoExtensions, "X 服务器缺少 XInput2（2.2 或更高）或 XTest 扩展，快捷键与自动粘贴不可用。请使用标准的 Xorg 会话", "The X server lacks XInput2 (2.2 or later) or XTest, so the hotkey and automatic paste are unavailable. Use a standard Xorg session") \
    X(toastHotkeyTaken, "这个快捷键已被其他应用占用，请换一个", "Another app already uses this hotkey — pick a different one") \
    X(removeFromQueue, "从队列中移除", "Remove from the queue") \
    /* A session's files on a failing disk, a model still on trial, settings that could not be saved. */ \
    X(toastSessionSafeAgain, "磁盘已恢复，本次转录已保存", "The disk is back — the session is saved") \
    X(toastModelChecking, "正在检查实时转录模型，完成后自动开始录音", "Checking the live model — recording starts when it's ready") \
    /* The lead of the settings' toast when the disk refuses them; L10n::settingsNotSaved adds why. */ \
    X(toastSettingsNotSaved, "设置未能保存", "Settings not saved") \
    X(settingsLostAtQuit, "Lodra 退出时有设置更改未能保存：另一个 Lodra 进程一直占用着设置文件。请重新打开 Lodra 再改一次。", "Lodra quit before a settings change could be saved: another Lodra process kept the settings file busy. Open Lodra and make the change again.") \
    /* A data folder that is not used (another user's, open to every user, a link): the notice, what it means, */ \
    /* the screens' line while it lasts, and what a save it refused says becomes of the transcript. */ \
    X(folderRefusedTitle, "Lodra 没有使用这个文件夹", "Lodra is not using this folder") \
    X(folderRefusedDataEffect, "修复之前，Lodra 不显示也不保存任何转录记录：现在转录的内容在退出后就没有了，除非先复制或导出。", "Until this is fixed, Lodra shows none of your transcripts and saves none: what you transcribe now is gone when you quit, unless you copy or export it.") \
    X(folderRefusedRecordsEffect, "修复之前，Lodra 不显示也不保存任何转录记录。实时转录会先暂存，修复后启动 Lodra 时保存；其他转录在退出后就没有了，除非先复制或导出。", "Until this is fixed, Lodra shows none of your transcripts and saves none. Live sessions are kept and saved when Lodra starts after the fix; other transcripts are gone when you quit, unless you copy or export them.") \
    X(folderRefusedSessionsEffect, "修复之前，实时转录不保留录音、不区分说话人，Lodra 崩溃时也无法恢复；之前中断的转录也不会恢复。转录记录照常保存。", "Until this is fixed, live sessions keep no recording, get no speaker labels and are lost if Lodra crashes, and sessions cut short earlier are not recovered. Transcripts are still saved as usual.") \
    X(folderRefusedSettingsEffect, "修复之前，Lodra 不保存任何设置：每次启动都使用默认设置，现在做的更改在退出后就没有了。", "Until this is fixed, Lodra keeps none of your settings: it starts with its defaults, and what you change now lasts only until you quit.") \
    X(folderRefusedCopyCommand, "复制命令", "Copy command") \
    X(toastCommandCopied, "已复制命令", "Command copied") \
    X(folderRefusedHowTo, "如何修复", "How to fix it") \
    X(recentsNotSaved, "转录记录目前不会保存", "Transcripts are not being saved") \
    X(saveRefusedKept, "本次实时转录已暂存，修复文件夹后启动 Lodra 时会保存。", " This session is kept and saved when Lodra starts after the folder is fixed.") \
    X(saveRefusedLost, "它不会被保留，请在退出前复制或导出。", " It is not kept: copy or export it before you quit.") \
    /* A launch that meets another Lodra: the notice while it waits for one that is closing or has not answered, */ \
    /* the titles of its words when it opens no window, and its buttons. */ \
    X(launchClosingTitle, "Lodra 正在退出", "Lodra is closing") \
    X(launchClosingBody, "上一个 Lodra 正在完成退出前的工作，它一结束，Lodra 就会在这里打\u2060开。", "The Lodra that is closing is finishing its work. Lodra opens here as soon as it has ended.") \
    X(launchBusyTitle, "正在等待 Lodra 响应", "Waiting for Lodra") \
    X(launchBusyBody, "Lodra 正在运行，但还没有回应。它一回应，就会显示它的窗口。", "Lodra is running but has not answered yet. Its window shows as soon as it does.") \
    X(launchNotOpenedTitle, "Lodra 没有打开", "Lodra did not open") \
    X(launchOpeningTitle, "Lodra 正在打开", "Lodra is opening") \
    X(launchOpeningBody, "上一个 Lodra 已经退出，Lodra 正在这里打\u2060开，窗口马上出现。", "The Lodra that was closing has ended. Lodra is opening here; its window shows in a moment.") \
    X(launchHandedOverTitle, "Lodra 已在运行", "Lodra is already open") \
    X(launchAlreadyClosingTitle, "Lodra 已在退出", "Lodra is already closing") \
    X(launchStoppedTitle, "已不再等待", "Stopped waiting") \
    X(launchCannotStartTitle, "Lodra 无法启动", "Lodra cannot start") \
    X(launchStopWaiting, "不再等待", "Stop waiting") \
    X(launchClose, "关闭", "Close") \
    /* A transcript listed but not on disk: what a failed save says becomes of it (after saveFailed, */ \
    /* which has no full stop), its rows and its page, and the question of a quit that would lose one. */ \
    X(saveFailedKept, "。本次实时转录已暂存，可以写入时会自动保存，最晚在下次启动 Lodra 时保存。", ". This session is kept and saved as soon as it can be written, at the latest when Lodra next starts.") \
    X(saveFailedLost, "。它还没有保存：磁盘恢复可写后可重新保存，也可以复制或导出；退出 Lodra 后就没有了。", ". It is not saved yet: save it again once the disk takes it, or copy or export it — it is gone when you quit.") \
    X(unsavedTag, "未保存", "Not saved") \
    X(unsavedLostNote, "这条转录没有保存到磁盘，退出 Lodra 后就没有了。请重新保存，或复制、导出。", "This transcript is not saved on disk: it is gone when you quit Lodra. Save it again, or copy or export it.") \
    X(unsavedKeptNote, "这条转录还没有保存到转录记录中。它已暂存，可以写入时会保存，最晚在之后启动 Lodra 时保存。", "This transcript is not saved with your transcripts yet. It is kept, and saved once it can be written — at the latest at a later start of Lodra.") \
    X(quitAskTitle, "有转录没有保存", "Some transcripts are not saved") \
    X(quitAnyway, "仍然退出", "Quit anyway") \
    X(quitShowUnsaved, "查看", "Show me")
// clang-format on
